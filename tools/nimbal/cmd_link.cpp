#include "nimbal/causes.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_links.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::tool {
namespace {

// The library makes the missing folders on the way to PLACE for root and
// group 80, which only root can give them.
Cause checkFoldersOnTheWay(const std::string& place) {
    std::string parent = withSingleSlashes(place);
    while (parent.size() > 1 && parent.back() == '/') {
        parent.pop_back();
    }
    const std::size_t slash = parent.rfind('/');
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
    struct stat status {};
    if (::geteuid() == 0 || ::lstat(parent.c_str(), &status) == 0 || errno != ENOENT) {
        return std::nullopt;
    }
    return causeText("cannot make the folder", parent, EPERM) +
           " (the library makes it for root and group 80)";
}

int runLink(const GlobalOptions& options, const Arguments& arguments) {
    return runCheckedOperation(
        kLinkCommand, options, arguments, 2,
        [](const Arguments& operands) {
            return firstCause(
                {[&] { return checkCreatableIn("cannot make a link in", operands[1]); },
                 [&] { return checkFoldersOnTheWay(operands[1]); }});
        },
        // The library takes PLACE from the root, as the folder it makes the
        // link in; TARGET is the link's text, read from PLACE's folder, as
        // ln -s stores it.
        [](const Arguments& operands) {
            return utilCreateSymlinkFromPathToPath(operands[0], absolutePath(operands[1]));
        },
        [](const Arguments& operands) {
            return "cannot link '" + operands[1] + "' to '" + operands[0] + "'";
        });
}

} // namespace

const Command kLinkCommand{
    "link",
    "TARGET PLACE",
    "make PLACE a symbolic link to TARGET, as ln -s does: PLACE is taken from the\n"
    "current folder, TARGET is stored as given (a relative one is read from\n"
    "PLACE's folder); missing folders on the way to PLACE are made, an extension\n"
    "of PLACE is left out (Foo.app makes Foo), and an item standing there is\n"
    "moved aside first and deleted once the link exists",
    "nimbal link /opt/kavelin/current /tmp/sandbox/current",
    runLink,
    {},
    {offerFiles()}};

} // namespace nimbal::tool
