#include "ratio_reporter.h"

#include <cstdio>

namespace nimbal::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // With repetitions the median stands for the benchmark.
        const bool counts = run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median"
                                                              : run.repetitions <= 1;
        const auto rate = run.counters.find("items_per_second");
        if (counts && !run.error_occurred && rate != run.counters.end()) {
            rates_.emplace_back(run.run_name.str(), rate->second.value);
        }
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    double reference = 0;
    for (const auto& [name, rate] : rates_) {
        if (name == reference_) {
            reference = rate;
            break;
        }
    }
    std::printf("\n%-52s %14s %18s\n", "records through", "records/s", "time x reference");
    for (const auto& [name, rate] : rates_) {
        const double ratio = reference > 0 && rate > 0 ? reference / rate : 0;
        std::printf("%-52s %14.0f %18.2f\n", name.c_str(), rate, ratio);
    }
    std::printf("reference: %s\n", reference_.c_str());
}

} // namespace nimbal::bench
