/*
 * Keeps each sample as it comes and works out the figures only when printing, so the floor's
 * median covers all its runs wherever its row stands in the table.
 */
#include "latency_table.h"

#include <algorithm>
#include <cstdio>

namespace nimbal::bench {
namespace {

// An even count averages the two middle values: 4, 1, 3, 2 gives 2.5.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

void LatencyTable::add(const std::string& row, Duration sample) {
    auto found = std::find_if(rows_.begin(), rows_.end(),
                              [&](const Row& existing) { return existing.name == row; });
    if (found == rows_.end()) {
        rows_.push_back(Row{row, {}});
        // push_back may move the rows, which would leave the earlier iterator dangling, so it is
        // set again.
        found = rows_.end() - 1;
    }
    found->milliseconds.push_back(sample.count());
}

const LatencyTable::Row* LatencyTable::find(const std::string& name) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(),
                                    [&](const Row& existing) { return existing.name == name; });
    return found == rows_.end() ? nullptr : &*found;
}

void LatencyTable::print(const std::string& floor) const {
    const Row* floorRow = find(floor);
    // An unknown floor counts as 0, and the last column then repeats the median.
    const double floorMedian = floorRow != nullptr ? median(floorRow->milliseconds) : 0.0;
    std::printf("%-32s %5s %9s %9s %9s %12s\n", "ms", "runs", "median", "fastest", "slowest",
                ("- " + floor).c_str());
    for (const Row& row : rows_) {
        // add never leaves a row without a sample, so both iterators can be read.
        const auto [fastest, slowest] =
            std::minmax_element(row.milliseconds.begin(), row.milliseconds.end());
        const double middle = median(row.milliseconds);
        std::printf("%-32s %5zu %9.1f %9.1f %9.1f %12.1f\n", row.name.c_str(),
                    row.milliseconds.size(), middle, *fastest, *slowest, middle - floorMedian);
    }
    std::fflush(stdout);
}

} // namespace nimbal::bench
