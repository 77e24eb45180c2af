#pragma once

#include "nimbal/commands.h"

#include <functional>
#include <vector>

namespace nimbal::tool {

// Sends through `send` (a broadcast entry point; false when it refused) and
// says on standard error, for each of the `generations`, whether its message
// went out: "sent", "not installed", "bus unreachable" or "send failed". The
// entry points tell their caller none of this, so the tool checks the
// services itself and listens on the bus for its own messages. 0 when at
// least one went out, kExitFailed otherwise.
int broadcastAndReport(const Command& command, const std::vector<int>& generations,
                       const std::function<bool()>& send);

} // namespace nimbal::tool
