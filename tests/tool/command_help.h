#pragma once

#include <string>
#include <vector>

namespace nimbal::test {

// What `nimbal NAME --help` says about one command.
struct CommandHelp {
    std::string name;
    std::string synopsis; // "nimbal NAME USAGE", the usage line without "usage: "
    std::string example;  // the example command line
};

// The names of the commands that `nimbal --help` lists, in its order.
std::vector<std::string> listedCommands();

// The synopsis and example that `nimbal NAME --help` prints; empty fields
// when its output does not have the usual shape.
CommandHelp helpOf(const std::string& name);

} // namespace nimbal::test
