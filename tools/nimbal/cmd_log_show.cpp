#include "nimbal/block_writer.h"
#include "nimbal/log_view.h"

#include "logging/reading/log_reader.h"
#include "logging/reading/record_assembler.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace nimbal::tool {
namespace {

using zuda::reading::LogRecord;

// Records are gathered in one buffer and handed to the writer's thread in
// blocks of about this much: one write for thousands of records.
constexpr std::size_t kOutputBlock = 256 * 1024;

// Reads without writing anything: no log target, no folder made, no
// segmentation (see openLogToRead). A write error on standard output ends
// the reading at once; main() tells it.
int showRecords(const LogView& view) {
    LogToRead log;
    if (const int failed = openLogToRead(kLogShowCommand, view, true, log); failed != 0) {
        return failed;
    }
    bool failed = false;
    zuda::reading::ReadRequest request;
    request.target = log.target;
    request.filter = view.filter;
    request.problems = problemPrinter(kLogShowCommand, failed);
    BlockWriter writer;
    std::string out;
    bool writing = true;
    request.sink = [&view, &out, &writer, &writing](const LogRecord& record) {
        appendRecord(out, record, view.output);
        if (out.size() >= kOutputBlock) {
            writing = writer.hand(out);
        }
        return writing;
    };
    if (view.lines && view.reverse) {
        zuda::reading::readNewestFirst(request, *view.lines);
    } else if (view.lines) {
        zuda::reading::readLast(request, *view.lines);
    } else if (view.reverse) {
        zuda::reading::readNewestFirst(request);
    } else {
        zuda::reading::readOldestFirst(request);
    }
    // errno is left as the failed write set it, for main(), which tells it.
    if (writing && writer.hand(out)) {
        writer.finish();
    }
    return failed ? kExitFailed : 0;
}

} // namespace

int runLogShow(const GlobalOptions& /*options*/, const Arguments& arguments) {
    LogView view;
    if (const int refused = parseLogView(kLogShowCommand, arguments, false, view); refused != 0) {
        return refused;
    }
    if (view.help) {
        printCommandHelp(kLogShowCommand);
        return 0;
    }
    if (view.follow && view.reverse) {
        return usageError(kLogShowCommand);
    }
    return view.follow ? followLog(kLogShowCommand, view) : showRecords(view);
}

const Command kLogShowCommand{
    "log show",
    "[-p|--level L] [-t|--component C] [--pid P] [-S|--since T] [-U|--until T] [-n N]\n"
    "                     [-r|--reverse] [--json|-o json] [-f|--follow] [--file PATH]",
    "print the records of the log and all its segments (or of --file PATH), oldest first,\n"
    "merged by their time; lines that a message's line feeds made are joined to it with \u23ce.\n"
    "Reads only: without a log it says \"no log yet\" and exits 1. A record present when it\n"
    "starts is printed once even when the log is cut meanwhile. A line past 64 KiB is cut\n"
    "there and marked [N bytes cut]. Files that are no regular files are skipped.\n"
    "--level keeps L (trace, debug, info, warn, error, fatal) and more severe; -t and --pid\n"
    "keep one component or process (repeat for more); T is 2026-12-24 23:00,\n"
    "2026-12-24T23:00:00, today, yesterday, -1h or -30min; -n keeps the last N records\n"
    "(all: every one); --reverse puts the newest first; --json prints one JSON object per\n"
    "line; -f goes on printing new records (see nimbal log follow --help)",
    "nimbal log show --level error --component Installer --since -1h",
    runLogShow,
    {
        {"level", "L", "keep L (trace, debug, info, warn, error, fatal) and more severe",
         offerWords({"trace", "debug", "info", "warn", "error", "fatal"}), 'p'},
        {"priority", "L", "the same as --level",
         offerWords({"trace", "debug", "info", "warn", "error", "fatal"})},
        {"component", "C", "keep component C (repeat for more)", {}, 't'},
        {"identifier", "C", "the same as --component"},
        {"pid", "P", "keep process P (repeat for more)"},
        {"since", "T", "from T on", offerWords({"today", "yesterday", "now"}), 'S'},
        {"until", "T", "up to T", offerWords({"today", "yesterday", "now"}), 'U'},
        {"lines", "N", "the last N records (all: every one)", {}, 'n'},
        {"reverse", nullptr, "newest first", {}, 'r'},
        {"json", nullptr, "one JSON object per line"},
        {"output", "FORMAT", "short, or json as --json", offerWords({"short", "json"}), 'o'},
        {"file", "PATH", "read PATH alone", offerFiles()},
        {"follow", nullptr, "go on printing new records", {}, 'f'},
    }};

} // namespace nimbal::tool
