#include "nimbal/causes.h"
#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_links.h>

#include <cerrno>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::tool {
namespace {

constexpr const char* kVerb = "cannot change the owner of";

// The first item of the walk that is not owner and group 0, and its owner.
struct Unchanged {
    std::string path;
    uid_t owner = 0;
    gid_t group = 0;
};

Unchanged* found = nullptr;

int noteUnchanged(const char* path, const struct stat* status, int kind, FTW* /*where*/) {
    if (kind == FTW_NS || status->st_uid != 0 || status->st_gid != 0) {
        found->path = path;
        found->owner = kind == FTW_NS ? static_cast<uid_t>(-1) : status->st_uid;
        found->group = kind == FTW_NS ? static_cast<gid_t>(-1) : status->st_gid;
        return 1;
    }
    return 0;
}

// The library answers true for a tree whose items it could not change, so
// the tool looks at the owners afterwards, walking as the library does:
// links themselves, one file system.
Cause checkOwners(const std::string& root) {
    Unchanged first;
    found = &first;
    const int walked = ::nftw(root.c_str(), noteUnchanged, 16, FTW_PHYS | FTW_MOUNT);
    found = nullptr;
    if (walked == -1) {
        return causeText(kVerb, root, errno);
    }
    if (walked == 0) {
        return std::nullopt;
    }
    if (::geteuid() != 0) {
        return causeText(kVerb, first.path, EPERM);
    }
    return std::string(kVerb) + " '" + first.path + "': it is still owned by " +
           std::to_string(static_cast<long>(first.owner)) + ":" +
           std::to_string(static_cast<long>(first.group));
}

int runChown(const GlobalOptions& options, const Arguments& arguments) {
    int status = 0;
    const auto line = parseCommandLine(kChownCommand, arguments, 1, status);
    if (!line) {
        return status;
    }
    const std::string& root = line->operands()[0];
    startLogging(options);
    // The library takes a missing root for a tree with nothing to change.
    if (const Cause missing = checkPresent(kVerb, root)) {
        return failure(kChownCommand, *missing);
    }
    const bool whole = utilChown(root);
    if (const Cause left = checkOwners(root)) {
        return failure(kChownCommand, *left);
    }
    if (!whole) {
        return failure(kChownCommand,
                       "cannot walk the whole tree below '" + root + "' (the log tells more)");
    }
    return 0;
}

} // namespace

const Command kChownCommand{
    "chown",
    "ROOT",
    "give ROOT and everything below it owner and group 0 (as root); links are\n"
    "changed themselves, never what they point to, and the walk stays on ROOT's\n"
    "file system. Afterwards the tool looks at every owner: a missing ROOT, or an\n"
    "item still owned by another user or group, is named (status 1)",
    "nimbal chown /tmp/sandbox/Kavelin",
    runChown,
    {},
    {offerFiles()}};

} // namespace nimbal::tool
