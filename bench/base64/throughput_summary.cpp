/*
 * Passes every batch of results to the console reporter, then files each counted throughput under
 * the operation, size and contender read from the benchmark's name. Finalize turns what has been
 * collected into tables, so it must come after the last batch. A name with fewer than two slashes
 * still shows in the console report but in no table.
 */
#include "throughput_summary.h"

#include <algorithm>
#include <cstdio>

namespace nimbal::bench {
namespace {

struct Name {
    std::string operation;
    std::string contender;
    long size = 0;
};

// For "encode/avx2/1024" the slashes are at 6 and 11, giving "encode", "avx2" and 1024. The size
// part must begin with a number, as std::stol throws otherwise.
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

// Zero stands for a contender that has no figure at this size.
double figure(const std::map<std::string, double>& row, const char* contender) {
    const auto found = row.find(contender);
    return found == row.end() ? 0.0 : found->second;
}

// A missing divisor prints as a ratio of 0 instead of infinity or NaN.
double ratio(double a, double b) {
    return b > 0.0 ? a / b : 0.0;
}

bool isKernel(const std::string& contender) {
    return contender != "nimbal" && contender != "openssl" && contender != "memcpy";
}

// The other contenders (the kernels measured on their own, and the like), in
// the order of their names.
std::vector<std::string> kernelsIn(const std::map<long, std::map<std::string, double>>& sizes) {
    std::vector<std::string> kernels;
    // Looks through all sizes, so a contender measured at just one of them still gets a column.
    for (const auto& [size, row] : sizes) {
        for (const auto& [contender, figure] : row) {
            if (isKernel(contender) &&
                std::find(kernels.begin(), kernels.end(), contender) == kernels.end()) {
                kernels.push_back(contender);
            }
        }
    }
    std::sort(kernels.begin(), kernels.end());
    return kernels;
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
        // The counter is tested before it is read. A later result with the same name replaces the
        // earlier figure.
        if (counts && counter != run.counters.end() && splitName(run.run_name.str(), name)) {
            figures_[name.operation][name.size][name.contender] = counter->second.value;
        }
    }
}

void ThroughputSummary::Finalize() {
    ConsoleReporter::Finalize();
    for (const auto& [operation, sizes] : figures_) {
        // One list serves the heading and the rows, which keeps the columns in line.
        const std::vector<std::string> kernels = kernelsIn(sizes);
        std::printf("\n%s, MB/s       nimbal    openssl     memcpy   x openssl   / memcpy",
                    operation.c_str());
        for (const std::string& kernel : kernels) {
            std::printf(" %12s", (kernel + " /m").c_str());
        }
        std::printf("\n");
        for (const auto& [size, row] : sizes) {
            const double nimbal = figure(row, "nimbal");
            const double openssl = figure(row, "openssl");
            const double memcpy = figure(row, "memcpy");
            std::printf("  %9ld B %10.0f %10.0f %10.0f %11.2f %10.3f", size, nimbal, openssl,
                        memcpy, ratio(nimbal, openssl), ratio(nimbal, memcpy));
            for (const std::string& kernel : kernels) {
                std::printf(" %12.3f", ratio(figure(row, kernel.c_str()), memcpy));
            }
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

} // namespace nimbal::bench
