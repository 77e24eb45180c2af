#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace nimbal::bench {

// A goal on the time per record of one benchmark as a multiple of
// another's, both measured in the same run.
struct RatioGoal {
    std::string label;
    std::string numerator;
    std::string denominator;
    // Met when the ratio is at most this.
    double most;
};

// The usual console table, one row for every run, then for each benchmark
// its median time per record and records per second over all its runs (a
// benchmark registered once per round runs once in each), and then every
// goal with its ratio of medians and whether it was met. A run that failed
// is named at the end, and its goals count as missed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<RatioGoal> goals) : goals_(std::move(goals)) {}

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    bool anyRunFailed() const { return !failures_.empty(); }

private:
    // Median seconds per record; 0 when the benchmark has no good run.
    double medianSecondsPerRecord(const std::string& name) const;
    void printMedians() const;
    void printGoals() const;

    std::vector<RatioGoal> goals_;
    // Benchmark names in the order of their first run.
    std::vector<std::string> names_;
    std::map<std::string, std::vector<double>> secondsPerRecord_;
    std::vector<std::string> failures_;
};

} // namespace nimbal::bench
