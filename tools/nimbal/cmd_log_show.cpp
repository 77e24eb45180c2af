/*
 * Prints the stored records of a log and its segments, or of one given file, and can turn into a
 * follower. runLogShow parses the options and picks the path: followLog for -f, otherwise
 * showRecords. That one chooses between a collected tail and streaming in either direction, with
 * printRecord doing the output in each case. Read problems gather in one list that decides the
 * exit status at the end.
 */
#include "nimbal/log_view.h"

#include "logging/reading/file_lines.h"
#include "logging/reading/log_files.h"
#include "logging/reading/log_reader.h"

#include <cerrno>
#include <cstdio>

namespace nimbal::tool {
namespace {

using zuda::reading::LogRecord;
using zuda::reading::ReadProblem;

// Records are written as they come; a pipe gets them in large blocks.
void bufferOutput() {
    // Static because stdout goes on using the buffer after this function returns, up to the flush
    // at exit. setvbuf has to be called before anything is written to the stream.
    static char buffer[64 * 1024];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

std::vector<std::string> filesToRead(const LogView& view) {
    if (!view.file.empty()) {
        return {view.file};
    }
    return zuda::reading::logFilesInOrder(logToRead(view));
}

// Needs `view.lines` to be set, which the caller checks. The records come back oldest first, so
// --reverse walks the same vector backwards.
void showLast(const std::vector<std::string>& files, const LogView& view,
              std::vector<ReadProblem>& problems) {
    const std::vector<LogRecord> last =
        zuda::reading::lastRecords(files, *view.lines, view.filter, problems);
    if (view.reverse) {
        for (auto record = last.rbegin(); record != last.rend(); ++record) {
            printRecord(*record, view.json);
        }
    } else {
        for (const LogRecord& record : last) {
            printRecord(record, view.json);
        }
    }
}

int showRecords(const LogView& view) {
    const std::vector<std::string> files = filesToRead(view);
    std::vector<ReadProblem> problems;
    // A file named by the user is tried first, so that a failure ends the command with its errno
    // before any output.
    if (!view.file.empty() && !zuda::reading::openForReading(view.file)) {
        problems.push_back({view.file, errno});
        return reportProblems(kLogShowCommand, problems);
    }
    bufferOutput();
    const auto print = [&view](const LogRecord& record) {
        printRecord(record, view.json);
        // Turns false once a write to stdout has failed. Because of the large buffer this shows
        // only after a block was really written.
        return std::ferror(stdout) == 0;
    };
    // "-n all" leaves `lines` empty and so takes one of the streaming branches, which do not
    // collect the records first.
    if (view.lines) {
        showLast(files, view, problems);
    } else if (view.reverse) {
        zuda::reading::readNewestFirst(files, view.filter, print, problems);
    } else {
        zuda::reading::readOldestFirst(files, view.filter, print, problems);
    }
    std::fflush(stdout);
    return reportProblems(kLogShowCommand, problems);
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
    // Newest first needs a last record to begin with, and a followed log has none.
    if (view.follow && view.reverse) {
        return usageError(kLogShowCommand);
    }
    // The follower gets this command, so its error messages say "log show" and not "log follow".
    return view.follow ? followLog(kLogShowCommand, view) : showRecords(view);
}

const Command kLogShowCommand{
    "log show",
    "[-p|--level L] [-t|--component C] [--pid P] [-S|--since T] [-U|--until T] [-n N]\n"
    "                     [-r|--reverse] [--json|-o json] [-f|--follow] [--file PATH]",
    "print the records of the log and all its segments (or of --file PATH), oldest first,\n"
    "merged by their time; lines that a message's line feeds made are joined to it with \u23ce.\n"
    "--level keeps L (trace, debug, info, warn, error, fatal) and more severe; -t and --pid\n"
    "keep one component or process (repeat for more); T is 2026-12-24 23:00,\n"
    "2026-12-24T23:00:00, today, yesterday, -1h or -30min; -n keeps the last N records\n"
    "(all: every one); --reverse puts the newest first; --json prints one JSON object per\n"
    "line; -f goes on printing new records (see nimbal log follow --help)",
    "nimbal log show --level error --component Installer --since -1h", runLogShow};

} // namespace nimbal::tool
