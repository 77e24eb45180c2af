// What a record of the process log costs when many processes, or many
// threads of one process, write into one log at once, next to what the
// same records cost through a write(2)-under-flock(2) appender, spdlog's
// file sink flushed after every record, and a raw write(2) loop, all
// measured in the same run. The ratios are what count: they hold on a noisy
// machine where the absolute figures do not.
//
// Every case writes the same total of records, split over its writers, and
// is timed as a whole, from the start of all writers to the end of the last
// one. The cases run in rounds, one run of each case per round, so that a
// busy moment of the machine falls on every case alike; the figures are the
// medians over the rounds.
#include "logging_case.h"
#include "ratio_reporter.h"

#include "bench_home.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using nimbal::bench::LoggingCase;
using nimbal::bench::WriterKind;

constexpr LoggingCase kFacade1{WriterKind::Facade, {1, 1}};
constexpr LoggingCase kFacade4{WriterKind::Facade, {4, 1}};
constexpr LoggingCase kFacade8{WriterKind::Facade, {8, 1}};
constexpr LoggingCase kFacadeThreads4{WriterKind::Facade, {1, 4}};
constexpr LoggingCase kFlock1{WriterKind::FlockPeer, {1, 1}};
constexpr LoggingCase kFlock4{WriterKind::FlockPeer, {4, 1}};
constexpr LoggingCase kFlock8{WriterKind::FlockPeer, {8, 1}};

constexpr LoggingCase kCases[] = {
    kFacade1,
    kFacade4,
    kFacade8,
    kFacadeThreads4,
    kFlock1,
    kFlock4,
    kFlock8,
    {WriterKind::Spdlog, {1, 1}},
    {WriterKind::RawWrite, {1, 1}},
    {WriterKind::RawWrite, {4, 1}},
    {WriterKind::RawWrite, {8, 1}},
};

std::vector<nimbal::bench::RatioGoal> goals() {
    using nimbal::bench::caseName;
    return {
        {"facade, 4 processes / 1 process", caseName(kFacade4), caseName(kFacade1), 1.5},
        {"facade, 8 processes / 1 process", caseName(kFacade8), caseName(kFacade1), 2.0},
        {"facade / flock peer, 1 process", caseName(kFacade1), caseName(kFlock1), 1.1},
        {"facade / flock peer, 4 processes", caseName(kFacade4), caseName(kFlock4), 0.8},
        {"facade / flock peer, 8 processes", caseName(kFacade8), caseName(kFlock8), 0.8},
        {"facade, 4 threads / 1 thread", caseName(kFacadeThreads4), caseName(kFacade1), 1.0},
    };
}

struct RunOptions {
    // Under a second for the facade alone in one process, on a quiet machine.
    long records = 100000;
    int rounds = 5;
};

void runCase(benchmark::State& state, LoggingCase loggingCase, long records) {
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        const nimbal::bench::TeamRun run = nimbal::bench::runLoggingCase(loggingCase, records);
        if (!run.error.empty()) {
            std::fprintf(stderr, "logging_bench: %s: %s\n",
                         nimbal::bench::caseName(loggingCase).c_str(), run.error.c_str());
            state.SkipWithError(run.error.c_str());
            break;
        }
        state.SetIterationTime(run.seconds);
    }
    state.SetItemsProcessed(records);
}

// Each case once per round, every round in the same order.
void registerRounds(const RunOptions& options) {
    for (int round = 0; round < options.rounds; ++round) {
        for (const LoggingCase& loggingCase : kCases) {
            benchmark::RegisterBenchmark(nimbal::bench::caseName(loggingCase).c_str(), runCase,
                                         loggingCase, options.records)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

bool readNumber(const char* argument, const char* prefix, long& value) {
    const std::size_t length = std::strlen(prefix);
    if (std::strncmp(argument, prefix, length) != 0) {
        return false;
    }
    char* end = nullptr;
    value = std::strtol(argument + length, &end, 10);
    return *end == '\0';
}

// Takes --records=N and --rounds=R out of the arguments that Google
// Benchmark left; false on a bad value.
bool readRunOptions(int& argc, char** argv, RunOptions& options) {
    int kept = 1;
    for (int at = 1; at < argc; ++at) {
        long value = 0;
        if (readNumber(argv[at], "--records=", value)) {
            options.records = value;
        } else if (readNumber(argv[at], "--rounds=", value)) {
            options.rounds = static_cast<int>(value);
        } else {
            argv[kept++] = argv[at];
        }
    }
    argc = kept;
    bool splits = options.records > 0 && options.rounds > 0;
    for (const LoggingCase& loggingCase : kCases) {
        splits = splits && options.records % loggingCase.team.writers() == 0;
    }
    if (!splits) {
        std::fprintf(stderr, "logging_bench: --records must be a positive multiple of 8 (so "
                             "that every case splits it evenly), --rounds positive\n");
    }
    return splits;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunOptions options;
    if (!readRunOptions(argc, argv, options) ||
        benchmark::ReportUnrecognizedArguments(argc, argv) ||
        !nimbal::bench::makeBenchHome("nimbal-bench-")) {
        return 1;
    }
    registerRounds(options);
    std::printf("%ld records per case, %d rounds\n", options.records, options.rounds);
    nimbal::bench::RatioReporter reporter(goals());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(nimbal::bench::benchHome(), ignored);
    return reporter.anyRunFailed() ? 1 : 0;
}
