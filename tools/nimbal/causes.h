#pragma once

#include "nimbal/commands.h"

#include <functional>
#include <optional>
#include <string>

namespace nimbal::tool {

// What a file operation cannot do and the system's reason, "cannot open
// 'notes.txt': No such file or directory"; nothing when the check passed.
// The library reports only true or false, so the tool looks before it calls.
using Cause = std::optional<std::string>;

// "VERB 'PATH': REASON" with the text of `error`.
std::string causeText(const std::string& verb, const std::string& path, int error);

// Something stands at `path` (a link counts as itself).
Cause checkPresent(const std::string& verb, const std::string& path);

// `path` can be opened for reading.
Cause checkReadable(const std::string& verb, const std::string& path);

// `folder` is a folder this process may add names to.
Cause checkWritableFolder(const std::string& verb, const std::string& folder);

// The folder that holds `path` is one this process may add names to.
Cause checkWritableParent(const std::string& verb, const std::string& path);

// The nearest item on the way to `path` that exists is a folder this process
// may add names to (the library makes the missing folders after it).
Cause checkCreatableIn(const std::string& verb, const std::string& path);

// `path` made absolute against the current folder, with "." components and
// repeated slashes left out; ".." stays, as a link on the way decides where
// it leads. Unchanged when the current folder cannot be named.
std::string absolutePath(const std::string& path);

// `path` with each run of slashes made one.
std::string withSingleSlashes(const std::string& path);

// The file that execvp(3) would run for `name`: a name holding a slash as it
// is, else the first executable file of that name in the folders of PATH
// (the system's default path when PATH is not set; an empty entry is the
// current folder). The cause when there is none.
Cause findProgram(const std::string& name, std::string& path);

// The first cause of the checks, in order.
Cause firstCause(std::initializer_list<std::function<Cause()>> checks);

// The common shape of a command that wraps one library call answering true
// or false: exactly `operandCount` operands, logging started, and a failure
// said on standard error with the cause that `precheck` found before the
// call, or else `what`; kExitFailed then. The library is called either way, so
// what it does stays its own.
int runCheckedOperation(const Command& command, const GlobalOptions& options,
                        const Arguments& arguments, std::size_t operandCount,
                        const std::function<Cause(const Arguments&)>& precheck,
                        const std::function<bool(const Arguments&)>& operation,
                        const std::function<std::string(const Arguments&)>& what);

} // namespace nimbal::tool
