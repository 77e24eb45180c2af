#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_locations.h>

#include <cstdio>
#include <functional>

namespace nimbal::tool {
namespace {

struct Location {
    const char* name;
    std::function<bool(std::string&)> find;
};

// Every location is tried; one that cannot be found is named on standard
// error and makes the command fail, the others are still printed.
int runLocations(const GlobalOptions& options, const Arguments& arguments) {
    if (const int refused = refuseOptions(kLocationsCommand, arguments); refused != 0) {
        return refused;
    }
    if (!arguments.empty()) {
        return usageError(kLocationsCommand);
    }
    startLogging(options);
    std::string usf;
    const Location locations[] = {
        {"system application support", utilGetSystemApplicationSupportFolderPath},
        {"TRQ", utilGetTRQPath},
        {"KVN install", utilGetKVNInstallPath},
        {"applications", utilGetApplicationsPath},
        {"USF",
         [&usf](std::string& path) {
             const bool found = utilGetUSFPath(usf);
             path = usf;
             return found;
         }},
        {"USF parent",
         [&usf](std::string& path) {
             return !usf.empty() && utilGetUSfPathFromTamisPath(usf, path);
         }},
        {"application name", utilGetApplicationName},
        {"self path", utilGetSelfPath},
    };
    int status = 0;
    for (const Location& location : locations) {
        std::string value;
        if (location.find(value)) {
            std::printf("%s: %s\n", location.name, value.c_str());
        } else {
            std::fprintf(stderr, "nimbal: could not find the %s location\n", location.name);
            status = kExitFailed;
        }
    }
    return status;
}

} // namespace

const Command kLocationsCommand{
    "locations", "",
    "print every install location as \"name: value\": the system Application Support\n"
    "folder, the TRQ, KVN install and Applications folders (created when missing,\n"
    "under the --root folder), the USF working folder and its parent, and this\n"
    "program's application name and self path",
    "nimbal --root /tmp/sandbox locations", runLocations};

} // namespace nimbal::tool
