#include "nimbal/broadcast_report.h"
#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/nimbal_broadcast.h>

#include <string>

namespace nimbal::tool {
namespace {

// The option's text, or null when it was not given (the library's own
// treatment of a missing text can be tried from a shell).
const char* textOrNull(const ParsedLine& line, const char* name) {
    const std::string* value = line.value(name);
    // The result borrows the characters of the string that the line returned, so it must not be
    // used after that line is gone.
    return value == nullptr ? nullptr : value->c_str();
}

int runBroadcast(const GlobalOptions& /*options*/, const Arguments& arguments) {
    int status = 0;
    const auto line = parseCommandLine(kBroadcastCommand, arguments, 0, status);
    if (!line) {
        return status;
    }
    if (const int refused =
            refuseMarkup(kBroadcastCommand, *line, {"status", "caller", "type", "app"});
        refused != 0) {
        return refused;
    }
    return broadcastAndReport(kBroadcastCommand, {4, 5}, [&line] {
        return broadcastNimbalEvent(textOrNull(*line, "app"), textOrNull(*line, "status"),
                                    textOrNull(*line, "caller"), nullptr,
                                    textOrNull(*line, "type"));
    });
}

} // namespace

const Command kBroadcastCommand{
    "broadcast",
    "--status S [--caller C] [--type T] [--app A]",
    "broadcast the sign-in status on both bus generations and say on standard\n"
    "error what became of each: sent, not installed, bus unreachable or send\n"
    "failed; exit 1 when nothing went out or, without --status, when the\n"
    "library refuses it. The texts go into the message's XML as they are, so one\n"
    "holding < > & \" or ' is refused (status 2)",
    "nimbal broadcast --status signedIn --caller installer",
    runBroadcast,
    {{"status", "S", "the sign-in status to send"},
     {"caller", "C", "the caller's name in the message"},
     {"type", "T", "the generation-4 message type instead of the default"},
     {"app", "A", "the application id (not used by the library)"}}};

} // namespace nimbal::tool
