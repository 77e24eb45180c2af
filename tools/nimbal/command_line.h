#pragma once

#include "nimbal/commands.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace nimbal::tool {

// Whole-text decimal parse; nothing for anything else.
std::optional<long> parseNumber(const std::string& text);

// Sets the verbosity of the tool's own log records; every command that writes
// to the log does this first.
void startLogging(const GlobalOptions& options);

// The common shape of a command that wraps one library call answering true or
// false: no options, exactly `argumentCount` arguments, logging started, a failure said on
// standard error and turned into kExitFailed.
int runYesNoOperation(const Command& command, const GlobalOptions& options,
                      const Arguments& arguments, std::size_t argumentCount,
                      const std::function<bool()>& operation);

} // namespace nimbal::tool
