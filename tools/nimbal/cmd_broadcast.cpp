#include "nimbal/commands.h"

#include <NimbalBridge/nimbal_broadcast.h>

#include <map>
#include <optional>
#include <string>

namespace nimbal::tool {
namespace {

using TextOptions = std::map<std::string, std::string>;

// "--name value" pairs out of `allowed`; nothing for anything else, and an
// option name outside `allowed` in `unknown`.
std::optional<TextOptions> parseTextOptions(const Arguments& arguments,
                                            std::initializer_list<const char*> allowed,
                                            std::string& unknown) {
    TextOptions options;
    for (std::size_t at = 0; at < arguments.size(); at += 2) {
        bool known = false;
        for (const char* name : allowed) {
            known = known || arguments[at] == name;
        }
        if (!known && looksLikeOption(arguments[at])) {
            unknown = arguments[at];
        }
        if (!known || at + 1 >= arguments.size()) {
            return std::nullopt;
        }
        options[arguments[at]] = arguments[at + 1];
    }
    return options;
}

// The option's text, or null when it was not given (the library's own
// treatment of a missing text can be tried from a shell).
const char* textOrNull(const TextOptions& options, const char* name) {
    const auto found = options.find(name);
    return found == options.end() ? nullptr : found->second.c_str();
}

int runBroadcast(const GlobalOptions& /*options*/, const Arguments& arguments) {
    std::string unknown;
    const auto options =
        parseTextOptions(arguments, {"--status", "--caller", "--type", "--app"}, unknown);
    if (!options) {
        return unknown.empty() ? usageError(kBroadcastCommand)
                               : unknownOption(kBroadcastCommand, unknown);
    }
    const bool accepted = broadcastNimbalEvent(
        textOrNull(*options, "--app"), textOrNull(*options, "--status"),
        textOrNull(*options, "--caller"), nullptr, textOrNull(*options, "--type"));
    return accepted ? 0 : kExitFailed;
}

} // namespace

const Command kBroadcastCommand{
    "broadcast", "--status S [--caller C] [--type T] [--app A]",
    "broadcast the sign-in status on both bus generations (the log tells what\n"
    "reached the bus); without --status the library refuses it: exit 1",
    "nimbal broadcast --status signedIn --caller installer", runBroadcast};

} // namespace nimbal::tool
