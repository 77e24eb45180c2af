#include "nimbal/commands.h"

#include <NimbalBridge/nimbal_broadcast.h>

namespace nimbal::tool {
namespace {

int runSignout(const GlobalOptions& /*options*/, const Arguments& arguments) {
    // Without --status the library gets a null status, and refuses it.
    const char* status = nullptr;
    if (arguments.size() == 2 && arguments[0] == "--status") {
        status = arguments[1].c_str();
    } else if (!arguments.empty() && looksLikeOption(arguments[0]) && arguments[0] != "--status") {
        return unknownOption(kSignoutCommand, arguments[0]);
    } else if (!arguments.empty()) {
        return usageError(kSignoutCommand);
    }
    return broadcastNimbalEventForSignout(nullptr, status) ? 0 : kExitFailed;
}

} // namespace

const Command kSignoutCommand{"signout", "--status S",
                              "broadcast the sign-out status on generation 5; without\n"
                              "--status the library refuses it: exit 1",
                              "nimbal signout --status signedOut", runSignout};

} // namespace nimbal::tool
