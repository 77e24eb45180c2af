#pragma once

#include "logging/reading/log_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zuda::reading {

// Where a field lies in the record's text.
struct TextSpan {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
};

// What a record holds besides its bytes: plain values, swapped as a block.
struct RecordLayout {
    // Of a record line, in the order the writer prints them.
    TextSpan timeSpan;
    TextSpan levelSpan; // the name between the brackets
    TextSpan sessionSpan;
    TextSpan domainSpan;
    TextSpan subDomainSpan;
    TextSpan componentSpan;
    TextSpan context1Span;
    TextSpan context2Span;
    TextSpan threadSpan;
    // The message runs from here to the end of the text.
    std::uint32_t messageStart = 0;
    // The level's number (Log_Level), read with the line.
    int levelNumber = 0;
    std::optional<Millis> time;
    // False for lines found before any record line (a file cut by hand):
    // the text is the message and the fields are empty.
    bool wellFormed = true;
    // Where the record sorts: its time, or the time of the record before it
    // when its own cannot be read.
    std::optional<Millis> sortTime;
    // How many bytes of the record were left out: the rest of each line
    // past kLineBound, and the lines past kRecordBound (see
    // record_assembler.h). The printers mark a record that lost some.
    std::uint64_t cutBytes = 0;
};

// One record of the log as a reader sees it: a line that has the shape of a
// record, and the lines after it that do not (a message holding line feeds).
//
// The record keeps its bytes once, as read, and its fields as places in
// them: a record is copied, swapped and handed out at the cost of one
// buffer, and a printer can write the fields as they stand, separators and
// all, in one pass.
struct LogRecord : RecordLayout {
    // The record line, then each continuation line kept after a line feed.
    std::string text;

    friend void swap(LogRecord& a, LogRecord& b) noexcept {
        a.text.swap(b.text);
        std::swap(static_cast<RecordLayout&>(a), static_cast<RecordLayout&>(b));
    }

    std::string_view field(TextSpan span) const {
        return std::string_view(text).substr(span.start, span.size);
    }
    std::string_view timeText() const { return field(timeSpan); }
    std::string_view level() const { return field(levelSpan); }
    std::string_view session() const { return field(sessionSpan); }
    std::string_view domain() const { return field(domainSpan); }
    std::string_view subDomain() const { return field(subDomainSpan); }
    std::string_view component() const { return field(componentSpan); }
    std::string_view context1() const { return field(context1Span); }
    std::string_view context2() const { return field(context2Span); }
    std::string_view thread() const { return field(threadSpan); }
    // Its lines joined by line feeds.
    std::string_view message() const { return std::string_view(text).substr(messageStart); }
    // "[LEVEL] | session | ... | thread | message" as the line holds it, with
    // the continuation lines; the whole text of a record that is not well formed.
    std::string_view fromLevel() const {
        return wellFormed ? std::string_view(text).substr(levelSpan.start - 1) : text;
    }
};

// Splits a line into the record fields (all but the time, which needs the
// line before it, see parseLineTime); false when the line is no record line
// and so continues the message of the one before. The record's text becomes
// the line.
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
