/*
 * Collects seconds per record from each iteration run, grouped by benchmark name, and prints
 * medians and goals once all runs are in. ReportRuns fills the samples and the failure list, and
 * Finalize only reads them. The medians have to wait because the runs of one benchmark arrive
 * spread over several calls.
 */
#include "ratio_reporter.h"

#include <algorithm>
#include <cstdio>

namespace nimbal::bench {
namespace {

constexpr double kMicros = 1e6;

// Takes a copy because sorting reorders it. The values must not be empty, so callers test that
// first. For 5, 7, 9, 20 the middle is 2 and the result (7 + 9) / 2 = 8.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.run_type != Run::RT_Iteration) {
            continue;
        }
        // The name as registered, without suffixes such as the iteration count, so that it equals
        // the names in the goals.
        const std::string& name = run.run_name.function_name;
        if (secondsPerRecord_.count(name) == 0) {
            names_.push_back(name);
        }
        // Creates the entry even when the run failed, so that each name in names_ has a key for
        // printMedians to look up with at().
        std::vector<double>& samples = secondsPerRecord_[name];
        const auto rate = run.counters.find("items_per_second");
        if (run.error_occurred || rate == run.counters.end() || rate->second.value <= 0) {
            failures_.push_back(name + ": " + run.error_message);
            continue;
        }
        // 200000 records per second become 0.000005 s, printed as 5.00 us.
        samples.push_back(1 / rate->second.value);
    }
}

double RatioReporter::medianSecondsPerRecord(const std::string& name) const {
    const auto found = secondsPerRecord_.find(name);
    return found == secondsPerRecord_.end() || found->second.empty() ? 0 : median(found->second);
}

void RatioReporter::printMedians() const {
    std::printf("\n%-46s %5s %12s %12s %21s\n", "median of the runs", "runs", "us/record",
                "records/s", "us/record min..max");
    for (const std::string& name : names_) {
        const std::vector<double>& samples = secondsPerRecord_.at(name);
        if (samples.empty()) {
            std::printf("%-46s %5d %12s\n", name.c_str(), 0, "failed");
            continue;
        }
        const double seconds = median(samples);
        const auto [least, most] = std::minmax_element(samples.begin(), samples.end());
        std::printf("%-46s %5zu %12.2f %12.0f %10.2f..%.2f\n", name.c_str(), samples.size(),
                    seconds * kMicros, 1 / seconds, *least * kMicros, *most * kMicros);
    }
}

void RatioReporter::printGoals() const {
    std::printf("\n%-44s %8s %8s  %s\n", "time per record", "ratio", "goal", "");
    for (const RatioGoal& goal : goals_) {
        const double numerator = medianSecondsPerRecord(goal.numerator);
        const double denominator = medianSecondsPerRecord(goal.denominator);
        if (numerator <= 0 || denominator <= 0) {
            std::printf("%-44s %8s <= %5.2f  missed (not measured)\n", goal.label.c_str(), "-",
                        goal.most);
            continue;
        }
        const double ratio = numerator / denominator;
        // The unrounded ratio decides: 1.104 against a goal of 1.10 prints as 1.10 and is missed.
        std::printf("%-44s %8.2f <= %5.2f  %s\n", goal.label.c_str(), ratio, goal.most,
                    ratio <= goal.most ? "met" : "missed");
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    printMedians();
    printGoals();
    for (const std::string& failure : failures_) {
        std::printf("FAILED %s\n", failure.c_str());
    }
}

} // namespace nimbal::bench
