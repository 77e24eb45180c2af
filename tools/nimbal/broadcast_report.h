#pragma once

#include "nimbal/commands.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbal::tool {

class ParsedLine;

// The address the bus connection goes to: DBUS_SYSTEM_BUS_ADDRESS, or the
// system bus's standard socket, as sd-bus looks it up.
std::string systemBusAddress();

// The first of `<`, `>`, `&`, `"` and `'` in `text`: the messages are XML
// made by plain concatenation (peers rely on it, so the library escapes
// nothing), and such a character would break them.
std::optional<char> markupCharacterIn(const std::string& text);

// For each option of `names` given on the line with a markup character, the
// usage error naming it; 0 when there is none.
int refuseMarkup(const Command& command, const ParsedLine& line,
                 const std::vector<const char*>& names);

// Sends through `send` (a broadcast entry point; false when it refused) and
// says on standard error, for each of the `generations`, whether its message
// went out: "sent", "not installed", "bus unreachable" or "send failed". The
// entry points tell their caller none of this, so the tool checks the
// services itself and listens on the bus for its own messages. 0 when at
// least one went out, kExitFailed otherwise.
int broadcastAndReport(const Command& command, const std::vector<int>& generations,
                       const std::function<bool()>& send);

} // namespace nimbal::tool
