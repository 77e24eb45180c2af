#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace nimbal::bench {

// The console report, followed by one table per operation that sets this
// codec's throughput beside OpenSSL's and memcpy's for each input size, and
// the share of memcpy's that each further contender (each kernel on its own,
// the encoder into a new string) reached.
// Benchmarks are named "<operation>/<contender>/<size>" and report their
// throughput in the counter "MB/s"; with repetitions, medians count.
class ThroughputSummary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override;
    void Finalize() override;

private:
    // operation -> size -> contender -> MB/s
    std::map<std::string, std::map<long, std::map<std::string, double>>> figures_;
};

} // namespace nimbal::bench
