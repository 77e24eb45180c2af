#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace nimbal::bench {

// Wall times of named rows, taken in turns, printed as medians beside a
// floor row's median.
class LatencyTable {
public:
    using Duration = std::chrono::duration<double, std::milli>;

    // Adds one sample of `row`; rows print in the order first sampled.
    void add(const std::string& row, Duration sample);

    // One line per row: median, fastest and slowest in milliseconds, and the
    // median's excess over the median of `floor` (a row of this table).
    void print(const std::string& floor) const;

private:
    struct Row {
        std::string name;
        std::vector<double> milliseconds;
    };
    const Row* find(const std::string& name) const;

    std::vector<Row> rows_;
};

} // namespace nimbal::bench
