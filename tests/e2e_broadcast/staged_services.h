#pragma once

#include <string>
#include <vector>

namespace nimbal::test {

// Files that make the presence checks find both bus services under the
// sandbox's system root: the IPC broker (generation 5) and the service
// manager's launcher (generation 4).
void stageBusServices();
void unstageBusServices();

// The log's lines written after `mark` bytes (see logSize).
std::size_t logSize();
std::vector<std::string> logLinesAfter(std::size_t mark);

// Lines after `mark` of that level ("ERROR", "WARN", ...) ending with
// exactly `message`.
int countLogged(std::size_t mark, const std::string& level, const std::string& message);

} // namespace nimbal::test
