#pragma once

#include "logging/reading/log_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuda::reading {

// One record of the log as a reader sees it: a line that has the shape of a
// record, and the lines after it that do not (a message holding line feeds).
struct LogRecord {
    std::string timeText;
    std::optional<Millis> time;
    std::string level; // as printed, "INFO"
    std::string session;
    std::string domain;
    std::string subDomain;
    std::string component;
    std::string context1;
    std::string context2;
    std::string thread;
    // Continuation lines are joined to it with line feeds.
    std::string message;
    // False for lines found before any record line (a file cut by hand):
    // `message` holds them and the fields are empty.
    bool wellFormed = true;
    // Where the record sorts: its time, or the time of the record before it
    // when its own cannot be read.
    std::optional<Millis> sortTime;
    // How many bytes of the record were left out: the rest of each line
    // past kLineBound, and the lines past kRecordBound (see
    // record_assembler.h). The printers mark a record that lost some.
    std::uint64_t cutBytes = 0;
};

// Splits a line into the record fields (all but the time, which needs the
// line before it, see parseLineTime); false when the line is no record line
// and so continues the message of the one before.
//
// A record line is a time text ending in ":" and digits, " | [LEVEL] | " with
// a level name that the writer prints, and at least seven more separators.
// A separator inside a message stays in the message; one inside the
// component, the only free text among the fields that hosts commonly fill
// from data, stays in the component: the thread id, the first field of
// digits after the two contexts, marks where the message starts.
bool parseRecordLine(std::string_view line, LogRecord& record);

// The numeric level of a printed level name; nothing for an unknown name.
std::optional<int> levelOfName(std::string_view name);

} // namespace zuda::reading
