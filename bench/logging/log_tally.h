#pragma once

#include <string>

namespace nimbal::bench {

// Empty when the files of `logsFolder` (the log and any segment of it) hold
// every record "writer W record N" of `writers` writers, each numbered 1 to
// `recordsPerWriter`, exactly once, in whole lines of the facade's form and
// nothing else but the facade's own opening lines; otherwise what is wrong.
// A benchmark that loses a record measures nothing.
std::string findLostOrTornRecords(const std::string& logsFolder, int writers,
                                  long recordsPerWriter);

} // namespace nimbal::bench
