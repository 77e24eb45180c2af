#pragma once

#include "nimbal/commands.h"

#include "logging/reading/log_files.h"
#include "logging/reading/log_reader.h"
#include "logging/reading/log_record.h"
#include "logging/reading/record_filter.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbal::tool {

// How records are printed (-o). Each format is one case of appendRecord.
enum class OutputFormat { Short, ShortIso, ShortPrecise, Cat, Json, JsonPretty };

// The field whose values -F lists.
enum class ListedField { Level, Component, Session, Domain };

// What `log show` and `log follow` were asked for. A filter option becomes a
// condition of `filter`, an output option a format: the reading itself only
// hands records out (log_reader.h).
struct LogView {
    zuda::reading::RecordFilter filter;
    // -n: how many of the last records; nothing for all of them.
    std::optional<std::size_t> lines;
    bool linesGiven = false;
    bool reverse = false;
    OutputFormat output = OutputFormat::Short;
    // -g and -i, compiled into filter.messageMatches once all are read.
    std::optional<std::string> pattern;
    bool ignoreCase = false;
    // -F: the values of this field instead of the records.
    std::optional<ListedField> field;
    bool follow = false;
    bool help = false;
    std::string file;
};

extern const Command kLogShowCommand;
extern const Command kLogFollowCommand;

// The options that `log show` (or `log follow`, when `following`) lists in
// its help, with their short spellings in their texts.
std::vector<Option> logViewOptions(bool following);

// Reads the options of `command` (show, or follow when `following`); 0, or
// the exit status of a usage error already reported.
int parseLogView(const Command& command, const Arguments& arguments, bool following, LogView& view);

// The log a command reads, opened read-only: the caller's --file (its own
// rights, a regular file only), or the console user's log folder found
// without registering a log target (log_location.h).
struct LogToRead {
    std::optional<zuda::reading::LogFolder> folder;
    zuda::reading::ReadTarget target;
    platform::UniqueFd file;
    std::string path;
};

// Opens what `view` reads into `log`; 0, or the exit status of a failure
// already reported: "no log yet" (status 1) when the logs folder is missing,
// or when `needLog` and neither the log nor a segment is there.
int openLogToRead(const Command& command, const LogView& view, bool needLog, LogToRead& log);

// `nimbal log --path`: the console user's log path on standard output when
// the log is there, else "no log yet" and status 1. Reads nothing, makes
// nothing.
int printLogPath(const Command& command);

// One record, in the format asked for, appended to `out`.
void appendRecord(std::string& out, const zuda::reading::LogRecord& record, OutputFormat output);
// The same, on standard output.
void printRecord(const zuda::reading::LogRecord& record, OutputFormat output);

// A field's text as the text formats show it: control characters and bytes
// that are not UTF-8 as "\xNN".
void appendShownValue(std::string& out, std::string_view text);

// Tells each problem on standard error as it comes; `failed` becomes true
// for a file that could not be read (one that was skipped as no regular
// file only gets its line).
zuda::reading::ProblemSink problemPrinter(const Command& command, bool& failed);

// Follows the log (see LogFollower) after showing its last records; ends
// with 0 on SIGINT or SIGTERM.
int followLog(const Command& command, const LogView& view);

} // namespace nimbal::tool
