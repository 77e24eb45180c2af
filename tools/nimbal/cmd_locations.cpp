/*
 * Looks up the install locations one after another from a table and prints them as text or JSON.
 * Each row joins the printed name and the JSON key with a function that fills in a path and tells
 * whether it was found. The rows run in table order, which matters because the USF parent is
 * derived from the result of the USF row.
 */
#include "nimbal/command_line.h"
#include "nimbal/commands.h"
#include "nimbal/fact_report.h"

#include <NimbalBridge/util_locations.h>

#include <functional>

namespace nimbal::tool {
namespace {

struct Location {
    const char* name;
    const char* key;
    // Returns true when the string it was given holds the location.
    std::function<bool(std::string&)> find;
};

// Every location is tried; one that cannot be found is named on standard
// error and makes the command fail, the others are still printed.
int runLocations(const GlobalOptions& options, const Arguments& arguments) {
    int status = 0;
    const auto line = parseCommandLine(kLocationsCommand, arguments, 0, status);
    if (!line) {
        return status;
    }
    startLogging(options);
    // Shared by two rows through references: the "usf" row fills it and the "usf_parent" row reads
    // it. It must outlive the table, and swapping those rows would leave the parent without its
    // input.
    std::string usf;
    const Location locations[] = {
        {"system application support", "system_application_support",
         utilGetSystemApplicationSupportFolderPath},
        {"TRQ", "trq", utilGetTRQPath},
        {"KVN install", "kvn_install", utilGetKVNInstallPath},
        {"applications", "applications", utilGetApplicationsPath},
        {"USF", "usf",
         [&usf](std::string& path) {
             const bool found = utilGetUSFPath(usf);
             path = usf;
             return found;
         }},
        {"USF parent", "usf_parent",
         [&usf](std::string& path) {
             // An empty USF path counts as not found without asking the library, as there is
             // nothing to derive a parent from.
             return !usf.empty() && utilGetUSfPathFromTamisPath(usf, path);
         }},
        {"application name", "application_name", utilGetApplicationName},
        {"self path", "self_path", utilGetSelfPath},
    };
    FactReport report(false);
    for (const Location& location : locations) {
        // Made anew for each row, so that no path is carried over from the row before.
        std::string value;
        const bool found = location.find(value);
        // The flag decides, not the text: whatever a failed lookup left in `value` is discarded.
        report.add(location.name, location.key,
                   found ? std::optional<std::string>(value) : std::nullopt);
    }
    return report.print(line->has("json"), kLocationsCommand.name,
                        "could not find the %s location");
}

} // namespace

const Command kLocationsCommand{
    "locations",
    "[--json]",
    "print every install location as \"name: value\": the system Application Support\n"
    "folder, the TRQ, KVN install and Applications folders (created when missing,\n"
    "under the --root folder), the USF working folder and its parent, and this\n"
    "program's application name and self path; --json prints one object with the\n"
    "keys system_application_support, trq, kvn_install, applications, usf,\n"
    "usf_parent, application_name, self_path",
    "nimbal --root /tmp/sandbox locations",
    runLocations,
    {{"json", nullptr, "print one JSON object"}}};

} // namespace nimbal::tool
