#include "platform/processes/process_table.h"

#include "platform/files/folder_listing.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

namespace nimbal::platform {
namespace {

// The process id that a /proc entry names, or nothing for the other entries
// ("self", "sys", ...). Only plain decimal digits count, so no sign or space
// can turn a name into 0 or a negative number.
std::optional<int> processIdOfEntry(const char* name) {
    if (*name < '1' || *name > '9') {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(name, &end, 10);
    if (errno != 0 || *end != '\0' || value > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

} // namespace

std::vector<int> processIds() {
    std::vector<int> ids;
    const UniqueDir proc(::opendir("/proc"));
    if (!proc) {
        return ids;
    }
    while (const struct dirent* entry = ::readdir(proc.get())) {
        if (const auto pid = processIdOfEntry(entry->d_name)) {
            ids.push_back(*pid);
        }
    }
    return ids;
}

} // namespace nimbal::platform
