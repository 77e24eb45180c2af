#pragma once

#include "logging/reading/log_record.h"

#include <optional>
#include <string>
#include <vector>

namespace zuda::reading {

// What a reader of the log asks for; every condition set must hold.
struct RecordFilter {
    // The level and those more severe.
    std::optional<int> minimumLevel;
    // Any of these components (exactly), and any of these sessions.
    std::vector<std::string> components;
    std::vector<std::string> sessions;
    // Inclusive bounds on the record's time; a record whose time cannot be
    // read is placed by the record before it, and one with neither is left out.
    std::optional<Millis> since;
    std::optional<Millis> until;

    bool accepts(const LogRecord& record) const;
};

} // namespace zuda::reading
