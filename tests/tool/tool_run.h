#pragma once

#include <string>
#include <vector>

namespace nimbal::test {

// What one run of the tool left behind.
struct ToolRun {
    int status = -1;
    std::string output; // standard output
    std::string errors; // standard error
};

// How to run it: extra environment settings ("NAME=value"), a file for
// standard input (none: the test's own), the current folder (none: the
// test's own) and the user to run as (root only).
struct ToolSetting {
    std::vector<std::string> environment;
    std::string input;
    int asUser = -1;
    std::string folder;
};

// Runs `nimbal ARGUMENTS...` to its end.
ToolRun runTool(const std::vector<std::string>& arguments, const ToolSetting& setting = {});

// The lines of `text`, without their line feeds.
std::vector<std::string> linesOf(const std::string& text);

} // namespace nimbal::test
