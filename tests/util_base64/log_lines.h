#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace nimbal::test {

// The lines the process log gains after construction. Turning the log on at
// the most verbose level makes every utility's report reach the file.
class LogLines {
public:
    LogLines();
    std::vector<std::string> added() const;
    // How many added lines carry this level and exactly this message for
    // the Native-Utils component.
    std::size_t count(const std::string& level, const std::string& message) const;

private:
    std::string path_;
    std::size_t before_;
};

} // namespace nimbal::test
