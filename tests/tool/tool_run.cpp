#include "tool_run.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <atomic>
#include <sstream>

namespace nimbal::test {
namespace {

// sh -c's script: $0 the input file or empty, $1 the folder or empty, the
// rest the command.
const char* const kChangeFolderAndInput =
    "cd \"${1:-.}\" || exit 126; shift; "
    "if [ -n \"$0\" ]; then exec \"$@\" < \"$0\"; fi; exec \"$@\"";

} // namespace

ToolRun runTool(const std::vector<std::string>& arguments, const ToolSetting& setting) {
    static std::atomic<int> runs{0};
    const std::string stem = sandbox().folder + "/tool-run-" + std::to_string(++runs);
    // env sets the variables and sh changes the folder and redirects the
    // input, each then replacing itself with the next program, so the status
    // is the tool's own.
    std::vector<std::string> argv{"/usr/bin/env"};
    argv.insert(argv.end(), setting.environment.begin(), setting.environment.end());
    if (!setting.input.empty() || !setting.folder.empty()) {
        argv.insert(argv.end(),
                    {"/bin/sh", "-c", kChangeFolderAndInput, setting.input, setting.folder});
    }
    argv.emplace_back(NIMBAL_TOOL);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildOptions options;
    options.standardOutputFile = stem + ".out";
    options.standardErrorFile = stem + ".err";
    options.asUser = setting.asUser;
    ToolRun run;
    run.status = runCommand(argv, nullptr, options);
    run.output = readFile(options.standardOutputFile);
    run.errors = readFile(options.standardErrorFile);
    return run;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // An empty text gives no lines, and a final line feed adds no empty one; an empty line in the
    // middle is kept.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace nimbal::test
