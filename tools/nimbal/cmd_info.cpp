#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_privileges.h>
#include <NimbalBridge/util_system_info.h>

#include <cstdio>
#include <optional>
#include <string>

namespace nimbal::tool {
namespace {

const char* yesNo(bool value) {
    return value ? "yes" : "no";
}

// Prints one "key: value" line; an answer that could not be found reads
// "unknown" and is remembered, so the command ends with kExitFailed.
class Report {
public:
    void line(const char* key, const std::optional<std::string>& value) {
        if (!value) {
            std::fprintf(stderr, "nimbal info: no answer for %s\n", key);
            complete_ = false;
        }
        std::printf("%s: %s\n", key, value ? value->c_str() : "unknown");
    }

    int exitCode() const { return complete_ ? 0 : kExitFailed; }

private:
    bool complete_ = true;
};

std::optional<std::string> osVersionText() {
    os_version version{};
    if (!utilGetCurrentOSVersion(version)) {
        return std::nullopt;
    }
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.bugFix);
}

std::optional<std::string> answered(bool found, std::string value) {
    return found ? std::optional<std::string>(std::move(value)) : std::nullopt;
}

void reportMachine(Report& report) {
    report.line("os version", osVersionText());
    report.line("64-bit", std::string(yesNo(utilIs64Bit())));
    report.line("admin", std::string(yesNo(utilIsUserAdmin())));
    report.line("root", std::string(yesNo(utilIsUserRoot())));
    std::string folder;
    const bool haveFolder = utilGetUserAppDataFolder(folder);
    report.line("application support", answered(haveFolder, folder));
}

void reportPath(Report& report, const std::string& path) {
    std::string volume;
    const bool haveVolume = util_getVolumePath(path, volume);
    report.line("volume", answered(haveVolume, volume));
    std::string name;
    const bool haveName = utilGetVolumeNameOfPath(path, name);
    report.line("volume name", answered(haveName, name));
    bool sensitive = false;
    const bool haveCase = utilIsDriveCaseSensitive(path, sensitive);
    report.line("case sensitive", answered(haveCase, yesNo(sensitive)));
}

int runInfo(const GlobalOptions& options, const Arguments& arguments) {
    std::optional<std::string> path;
    if (!arguments.empty()) {
        if (arguments[0] != "--path") {
            return unknownOption(kInfoCommand, arguments[0]);
        }
        if (arguments.size() != 2) {
            return usageError(kInfoCommand);
        }
        path = arguments[1];
    }
    startLogging(options);
    Report report;
    reportMachine(report);
    if (path) {
        reportPath(report, *path);
    }
    return report.exitCode();
}

} // namespace

const Command kInfoCommand{
    "info", "[--path P]",
    "print the operating-system version, whether the executable is 64-bit,\n"
    "whether the login user is an administrator and the process root, and the\n"
    "user's Application Support folder (made when missing); with --path, also\n"
    "the volume holding P, its name and whether it tells names apart by case",
    "nimbal info --path /tmp", runInfo};

} // namespace nimbal::tool
