// Encode and decode throughput of the Base64 codec, beside OpenSSL's block
// functions and a plain memcpy of the same number of bytes. The codec runs
// as "nimbal" on the best kernel this processor has, encoding into one
// string used again; as "fresh", encoding into a new string each time; and
// once more on each other kernel the processor has, so that every kernel is
// measured in the same run. Run with --benchmark_enable_random_interleaving
// and repetitions (run.sh does) to interleave them all. With --kernel=scalar,
// ssse3, avx2 or avx512vbmi, "nimbal" runs on that kernel instead; with
// --stores=cached or --stores=streaming, the kernels that can stream their
// stores do so for no output or for every one. NIMBAL_BASE64_BENCH_SIZES=A,B
// in the environment measures other input sizes (in bytes).
#include "throughput_summary.h"
#include "util/base64/test_seam.h"

#include <NimbalBridge/util_base64.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Bytes without a NUL, so that the NUL-terminated interface reads them all.
const std::string& plainInput(std::size_t size) {
    static std::map<std::size_t, std::string> inputs;
    std::string& input = inputs[size];
    if (input.size() != size) {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> byte(1, 255);
        input.clear();
        for (std::size_t i = 0; i < size; ++i) {
            input.push_back(static_cast<char>(byte(random)));
        }
    }
    return input;
}

// A Base64 text of exactly `size` characters.
const std::string& encodedInput(std::size_t size) {
    static std::map<std::size_t, std::string> inputs;
    std::string& input = inputs[size];
    if (input.empty()) {
        const std::string& plain = plainInput(size / 4 * 3);
        utilEncodeDataInBase64(plain.c_str(), 1, input);
    }
    return input;
}

void reportThroughput(benchmark::State& state, std::size_t size) {
    const double bytes = static_cast<double>(size) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

std::size_t sizeOf(const benchmark::State& state) {
    return static_cast<std::size_t>(state.range(0));
}

using nimbal::util::base64::Kernel;

struct KernelName {
    Kernel kernel;
    const char* name;
};

constexpr KernelName kKernelNames[] = {{Kernel::Scalar, "scalar"},
                                       {Kernel::Ssse3, "ssse3"},
                                       {Kernel::Avx2, "avx2"},
                                       {Kernel::Avx512Vbmi, "avx512vbmi"}};

// The codec on one kernel for the length of a benchmark run.
class KernelForRun {
public:
    explicit KernelForRun(Kernel kernel) { nimbal::util::test_seam::forceBase64Kernel(kernel); }
    ~KernelForRun() { restore(); }
    KernelForRun(const KernelForRun&) = delete;
    KernelForRun& operator=(const KernelForRun&) = delete;

    // The kernel that "nimbal" runs on: the best one, or the one named with
    // --kernel=.
    static void chooseForNimbal(Kernel kernel) {
        nimbalKernel = kernel;
        chosen = true;
        restore();
    }

private:
    static void restore() {
        if (chosen) {
            nimbal::util::test_seam::forceBase64Kernel(nimbalKernel);
        } else {
            nimbal::util::test_seam::resetBase64Kernel();
        }
    }

    static inline Kernel nimbalKernel = Kernel::Scalar;
    static inline bool chosen = false;
};

void encodeNimbal(benchmark::State& state) {
    const std::string& input = plainInput(sizeOf(state));
    std::string out;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        out.clear();
        utilEncodeDataInBase64(input.c_str(), 1, out);
        benchmark::DoNotOptimize(out.data());
    }
    reportThroughput(state, input.size());
}

// Into a new string each time, as a caller without a string to use again
// does: the text is then measured in a pass of its own, and the new
// string's pages are faulted in.
void encodeNimbalFresh(benchmark::State& state) {
    const std::string& input = plainInput(sizeOf(state));
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        std::string out;
        utilEncodeDataInBase64(input.c_str(), 1, out);
        benchmark::DoNotOptimize(out.data());
    }
    reportThroughput(state, input.size());
}

void encodeOpenssl(benchmark::State& state) {
    const std::string& input = plainInput(sizeOf(state));
    std::vector<unsigned char> out((input.size() + 2) / 3 * 4 + 1);
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(input.data()),
                        static_cast<int>(input.size()));
        benchmark::DoNotOptimize(out.data());
    }
    reportThroughput(state, input.size());
}

void decodeNimbal(benchmark::State& state) {
    const std::string& input = encodedInput(sizeOf(state));
    std::string out;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        utilDecodeBase64Data(input.c_str(), 1, out);
        benchmark::DoNotOptimize(out.data());
    }
    reportThroughput(state, input.size());
}

void decodeOpenssl(benchmark::State& state) {
    const std::string& input = encodedInput(sizeOf(state));
    std::vector<unsigned char> out(input.size() / 4 * 3);
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(input.data()),
                        static_cast<int>(input.size()));
        benchmark::DoNotOptimize(out.data());
    }
    reportThroughput(state, input.size());
}

void copyMemory(benchmark::State& state) {
    const std::string& input = plainInput(sizeOf(state));
    std::vector<char> out(input.size());
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        std::memcpy(out.data(), input.data(), input.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportThroughput(state, input.size());
}

// The input sizes: 64 B, 1 KiB, 64 KiB and 16 MiB, or those that the
// variable NIMBAL_BASE64_BENCH_SIZES lists (in bytes, separated by commas;
// read when the benchmarks are registered, before main). Anything else in it
// leaves the list empty, and the run measures nothing.
std::vector<std::int64_t> chosenSizes() {
    const char* listed = std::getenv("NIMBAL_BASE64_BENCH_SIZES");
    if (listed == nullptr || *listed == '\0') {
        return {64, 1 << 10, 1 << 16, 1 << 24};
    }
    std::vector<std::int64_t> sizes;
    for (const char* at = listed; *at != '\0';) {
        char* end = nullptr;
        const long long size = std::strtoll(at, &end, 10);
        if (end == at || size <= 0 || (*end != ',' && *end != '\0')) {
            std::fprintf(stderr,
                         "NIMBAL_BASE64_BENCH_SIZES: sizes in bytes, separated by commas\n");
            return {};
        }
        sizes.push_back(size);
        at = *end == ',' ? end + 1 : end;
    }
    return sizes;
}

void sizes(benchmark::internal::Benchmark* b) {
    static const std::vector<std::int64_t> chosen = chosenSizes();
    for (const std::int64_t size : chosen) {
        b->Arg(size);
    }
}

BENCHMARK(encodeNimbal)->Name("encode/nimbal")->Apply(sizes);
BENCHMARK(encodeNimbalFresh)->Name("encode/fresh")->Apply(sizes);
BENCHMARK(encodeOpenssl)->Name("encode/openssl")->Apply(sizes);
BENCHMARK(copyMemory)->Name("encode/memcpy")->Apply(sizes);
BENCHMARK(decodeNimbal)->Name("decode/nimbal")->Apply(sizes);
BENCHMARK(decodeOpenssl)->Name("decode/openssl")->Apply(sizes);
BENCHMARK(copyMemory)->Name("decode/memcpy")->Apply(sizes);

// "encode/avx2/..." and the like: the codec on each kernel this processor
// has, beside the contenders above.
void registerEachKernel() {
    struct Operation {
        const char* name;
        void (*run)(benchmark::State&);
    };
    for (const Operation operation :
         {Operation{"encode", encodeNimbal}, Operation{"decode", decodeNimbal}}) {
        for (const KernelName& kernel : kKernelNames) {
            if (!nimbal::util::test_seam::base64KernelAvailable(kernel.kernel)) {
                continue;
            }
            const std::string name = std::string(operation.name) + "/" + kernel.name;
            benchmark::RegisterBenchmark(name.c_str(), [run = operation.run,
                                                        chosen = kernel.kernel](
                                                           benchmark::State& state) {
                const KernelForRun forRun(chosen);
                run(state);
            })->Apply(sizes);
        }
    }
}

// Takes every argument that starts with `prefix` out of the list and hands
// `use` what follows the prefix; false, with a word on stderr, where `use`
// refuses it.
template <typename Use>
bool takeOption(int& argc, char** argv, const std::string& prefix, const char* expected, Use use) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        if (!use(argument.substr(prefix.size()))) {
            std::fprintf(stderr, "%s: %s\n", argv[i], expected);
            return false;
        }
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
        --i;
    }
    return true;
}

// --kernel=NAME: "nimbal" on that kernel, which this processor must have.
bool chooseKernel(int& argc, char** argv) {
    return takeOption(
        argc, argv, "--kernel=", "no such kernel on this processor", [](const std::string& wanted) {
            const auto* found =
                std::find_if(std::begin(kKernelNames), std::end(kKernelNames),
                             [&wanted](const KernelName& kernel) { return wanted == kernel.name; });
            if (found == std::end(kKernelNames) ||
                !nimbal::util::test_seam::base64KernelAvailable(found->kernel)) {
                return false;
            }
            KernelForRun::chooseForNimbal(found->kernel);
            return true;
        });
}

// --stores=cached or --stores=streaming: the kernels that can stream their
// stores then do so for no output or for every one, whatever its size.
bool chooseStores(int& argc, char** argv) {
    return takeOption(argc, argv, "--stores=", "cached or streaming",
                      [](const std::string& wanted) {
                          if (wanted != "cached" && wanted != "streaming") {
                              return false;
                          }
                          nimbal::util::test_seam::forceBase64Streaming(wanted == "streaming");
                          return true;
                      });
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    registerEachKernel();
    if (!chooseKernel(argc, argv) || !chooseStores(argc, argv) ||
        benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    nimbal::bench::ThroughputSummary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
