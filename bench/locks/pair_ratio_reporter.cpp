/*
 * Adds a table of relative times to the console output. ReportRuns may be called many times and
 * only appends to a shared list; the ratios wait for Finalize, since the reference may run after
 * benchmarks compared with it.
 */
#include "pair_ratio_reporter.h"

#include <cstdio>

namespace nimbal::bench {

void PairRatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // With repetitions the median stands for the benchmark.
        const bool counts = run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median"
                                                              : run.repetitions <= 1;
        if (counts && !run.error_occurred && run.iterations > 0) {
            // The multipliers are units per second, so 2.5 ms becomes 2.5 * 1e9 / 1e3 = 2500000
            // ns.
            const double perPair = run.GetAdjustedRealTime() *
                                   benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                                   benchmark::GetTimeUnitMultiplier(run.time_unit);
            nanoseconds_.emplace_back(run.run_name.str(), perPair);
        }
    }
}

void PairRatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    double reference = 0;
    for (const auto& [name, time] : nanoseconds_) {
        if (name == reference_) {
            reference = time;
            break;
        }
    }
    std::printf("\n%-40s %14s %18s\n", "take and release", "ns per pair", "time x reference");
    for (const auto& [name, time] : nanoseconds_) {
        // Without a measured reference the column shows 0.00 instead of dividing by zero.
        const double ratio = reference > 0 ? time / reference : 0;
        std::printf("%-40s %14.1f %18.2f\n", name.c_str(), time, ratio);
    }
    std::printf("reference: %s\n", reference_.c_str());
}

} // namespace nimbal::bench
