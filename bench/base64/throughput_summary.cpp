#include "throughput_summary.h"

#include <cstdio>

namespace nimbal::bench {
namespace {

struct Name {
    std::string operation;
    std::string contender;
    long size = 0;
};

bool splitName(const std::string& full, Name& name) {
    const auto first = full.find('/');
    const auto second = full.find('/', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
        return false;
    }
    name.operation = full.substr(0, first);
    name.contender = full.substr(first + 1, second - first - 1);
    name.size = std::stol(full.substr(second + 1));
    return true;
}

double figure(const std::map<std::string, double>& row, const char* contender) {
    const auto found = row.find(contender);
    return found == row.end() ? 0.0 : found->second;
}

double ratio(double a, double b) {
    return b > 0.0 ? a / b : 0.0;
}

} // namespace

void ThroughputSummary::ReportRuns(const std::vector<Run>& reports) {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
        Name name;
        const auto counter = run.counters.find("MB/s");
        // With repetitions, the median stands for the benchmark.
        const bool counts = run.run_type == Run::RT_Iteration ? run.repetitions <= 1
                                                              : run.aggregate_name == "median";
        if (counts && counter != run.counters.end() && splitName(run.run_name.str(), name)) {
            figures_[name.operation][name.size][name.contender] = counter->second.value;
        }
    }
}

void ThroughputSummary::Finalize() {
    ConsoleReporter::Finalize();
    for (const auto& [operation, sizes] : figures_) {
        std::printf("\n%s, MB/s       nimbal    openssl     memcpy   x openssl   / memcpy\n",
                    operation.c_str());
        for (const auto& [size, row] : sizes) {
            const double nimbal = figure(row, "nimbal");
            const double openssl = figure(row, "openssl");
            const double memcpy = figure(row, "memcpy");
            std::printf("  %9ld B %10.0f %10.0f %10.0f %11.2f %10.3f\n", size, nimbal, openssl,
                        memcpy, ratio(nimbal, openssl), ratio(nimbal, memcpy));
        }
    }
    std::fflush(stdout);
}

} // namespace nimbal::bench
