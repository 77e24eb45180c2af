#pragma once

#include "logging/reading/log_record.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuda::reading {

// The syslog priority of a level, as journalctl reads priorities (0 emerg
// to 7 debug): FATAL (and NONE) 2 crit, ERROR 3 err, WARN 4 warning, INFO 6
// info, DEBUG and TRACE 7 debug. The journal mirror maps levels alike.
int priorityOfLevel(int level);

// Every priority, 0 to 7: one bit each.
inline constexpr std::uint8_t kAllPriorities = 0xff;

// What a reader of the log asks for; every condition set must hold.
struct RecordFilter {
    // The priorities kept, bit P for priority P (priorityOfLevel); a record
    // that is not well formed has none and is left out by any choice but all.
    std::uint8_t priorities = kAllPriorities;
    // Any of these components (exactly), and any of these sessions.
    std::vector<std::string> components;
    std::vector<std::string> sessions;
    // Inclusive bounds on the record's time; a record whose time cannot be
    // read is placed by the record before it, and one with neither is left out.
    std::optional<Millis> since;
    std::optional<Millis> until;
    // When set, the message (its lines joined by line feeds) must match; it
    // is asked last, after the cheaper conditions.
    std::function<bool(std::string_view message)> messageMatches;

    bool accepts(const LogRecord& record) const;
};

} // namespace zuda::reading
