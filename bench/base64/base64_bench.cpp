// Encode and decode throughput of the Base64 codec, beside OpenSSL's block
// functions and a plain memcpy of the same number of bytes. With
// --kernel=scalar, --kernel=ssse3 or --kernel=avx2 the codec runs on that
// kernel instead of the best one this processor has.
#include "throughput_summary.h"
#include "util/base64/test_seam.h"

#include <NimbalBridge/util_base64.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(64)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 24);
}

BENCHMARK(encodeNimbal)->Name("encode/nimbal")->Apply(sizes);
BENCHMARK(encodeOpenssl)->Name("encode/openssl")->Apply(sizes);
BENCHMARK(copyMemory)->Name("encode/memcpy")->Apply(sizes);
BENCHMARK(decodeNimbal)->Name("decode/nimbal")->Apply(sizes);
BENCHMARK(decodeOpenssl)->Name("decode/openssl")->Apply(sizes);
BENCHMARK(copyMemory)->Name("decode/memcpy")->Apply(sizes);

// Takes a --kernel= argument out of the list; false if it names no kernel
// this processor can run.
bool chooseKernel(int& argc, char** argv) {
    using nimbal::util::base64::Kernel;
    const std::map<std::string, Kernel> kernels{
        {"scalar", Kernel::Scalar}, {"ssse3", Kernel::Ssse3}, {"avx2", Kernel::Avx2}};
    const std::string prefix = "--kernel=";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const auto found = kernels.find(argument.substr(prefix.size()));
        if (found == kernels.end() || !nimbal::util::test_seam::forceBase64Kernel(found->second)) {
            std::fprintf(stderr, "%s: no such kernel on this processor\n", argv[i]);
            return false;
        }
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
        --i;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!chooseKernel(argc, argv) || benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    nimbal::bench::ThroughputSummary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
