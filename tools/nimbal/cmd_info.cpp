#include "nimbal/causes.h"
#include "nimbal/command_line.h"
#include "nimbal/commands.h"
#include "nimbal/fact_report.h"

#include <NimbalBridge/util_privileges.h>
#include <NimbalBridge/util_system_info.h>

#include <optional>
#include <string>

namespace nimbal::tool {
namespace {

std::optional<std::string> osVersionText() {
    os_version version{};
    if (!utilGetCurrentOSVersion(version)) {
        return std::nullopt;
    }
    // A version of 14, 2 and 1 becomes "14.2.1".
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.bugFix);
}

// Joins a library call's success flag with the value it filled in. A failed call's leftover value
// is dropped, while a found but false or empty value remains an answer.
template <typename Value> std::optional<Value> answered(bool found, Value value) {
    return found ? std::optional<Value>(std::move(value)) : std::nullopt;
}

void reportMachine(FactReport& report) {
    report.add("os version", "os_version", osVersionText());
    // These three queries have no way to say that they failed, so their results are wrapped as
    // answers unconditionally.
    report.add("64-bit", "is_64_bit", std::optional<bool>(utilIs64Bit()));
    report.add("admin", "is_admin", std::optional<bool>(utilIsUserAdmin()));
    report.add("root", "is_root", std::optional<bool>(utilIsUserRoot()));
    std::string folder;
    // The call stands in its own statement because C++ does not fix the order of evaluating
    // arguments: written inside answered(), `folder` might be copied before it was filled.
    const bool haveFolder = utilGetUserAppDataFolder(folder);
    report.add("application support", "application_support", answered(haveFolder, folder));
}

// The volume facts of `given`, taken from the current folder when relative.
// A path that is not there has none, for the system's reason.
void reportPath(FactReport& report, const std::string& given) {
    if (const Cause missing = checkPresent("cannot look at", given)) {
        report.addUnknown("volume", "volume", *missing);
        report.addUnknown("volume name", "volume_name", *missing);
        report.addUnknown("case sensitive", "case_sensitive", *missing);
        return;
    }
    const std::string path = absolutePath(given);
    std::string volume;
    const bool haveVolume = util_getVolumePath(path, volume);
    report.add("volume", "volume", answered(haveVolume, volume));
    std::string name;
    const bool haveName = utilGetVolumeNameOfPath(path, name);
    report.add("volume name", "volume_name", answered(haveName, name));
    bool sensitive = false;
    const bool haveCase = utilIsDriveCaseSensitive(path, sensitive);
    report.add("case sensitive", "case_sensitive", answered(haveCase, sensitive));
}

int runInfo(const GlobalOptions& options, const Arguments& arguments) {
    int status = 0;
    const auto line = parseCommandLine(kInfoCommand, arguments, 0, status);
    if (!line) {
        return status;
    }
    startLogging(options);
    FactReport report(true);
    reportMachine(report);
    if (const std::string* path = line->value("path")) {
        reportPath(report, *path);
    }
    return report.print(line->has("json"), kInfoCommand.name, "no answer for %s");
}

} // namespace

const Command kInfoCommand{
    "info",
    "[--path P] [--json]",
    "print the operating-system version, whether the executable is 64-bit,\n"
    "whether the login user is an administrator and the process root, and the\n"
    "user's Application Support folder (made when missing); with --path, also\n"
    "the volume holding P (taken from the current folder when relative), its name\n"
    "and whether it tells names apart by case;\n"
    "--json prints one object with the keys os_version, is_64_bit, is_admin,\n"
    "is_root, application_support, volume, volume_name, case_sensitive",
    "nimbal info --path /tmp",
    runInfo,
    {{"path", "P", "also report the volume that P lies on", offerFiles()},
     {"json", nullptr, "print one JSON object"}}};

} // namespace nimbal::tool
