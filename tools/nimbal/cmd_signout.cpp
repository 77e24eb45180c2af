#include "nimbal/broadcast_report.h"
#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/nimbal_broadcast.h>

namespace nimbal::tool {
namespace {

int runSignout(const GlobalOptions& /*options*/, const Arguments& arguments) {
    int status = 0;
    const auto line = parseCommandLine(kSignoutCommand, arguments, 0, status);
    if (!line) {
        return status;
    }
    if (const int refused = refuseMarkup(kSignoutCommand, *line, {"status"}); refused != 0) {
        return refused;
    }
    // Without --status the library gets a null status, and refuses it.
    const std::string* given = line->value("status");
    return broadcastAndReport(kSignoutCommand, {5}, [given] {
        return broadcastNimbalEventForSignout(nullptr, given == nullptr ? nullptr : given->c_str());
    });
}

} // namespace

const Command kSignoutCommand{"signout",
                              "--status S",
                              "broadcast the sign-out status on generation 5 and say on\n"
                              "standard error whether it went out; exit 1 when it did not\n"
                              "or, without --status, when the library refuses it. The status\n"
                              "goes into the message's XML as it is, so one holding\n"
                              "< > & \" or ' is refused (status 2)",
                              "nimbal signout --status signedOut",
                              runSignout,
                              {{"status", "S", "the sign-out status to send"}}};

} // namespace nimbal::tool
