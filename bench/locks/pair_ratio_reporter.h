#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace nimbal::bench {

// The usual console table, then each benchmark's time per take-and-release
// pair as a multiple of the reference benchmark's (the medians, when the
// benchmarks were repeated).
class PairRatioReporter : public benchmark::ConsoleReporter {
public:
    explicit PairRatioReporter(std::string reference) : reference_(std::move(reference)) {}

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    std::string reference_;
    std::vector<std::pair<std::string, double>> nanoseconds_;
};

} // namespace nimbal::bench
