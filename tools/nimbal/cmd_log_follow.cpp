/*
 * Prints the last records of a log and then each new one until a signal ends it. followLog opens
 * the folder, sets up the stop descriptor and the watch, lets showRecent print the past, and then
 * hands control to the follower. The follower's lines, old and new, pass through one
 * RecordPrinter, which joins them into records, filters them and either prints or keeps them.
 * Segments are read apart from that, by the log reader with the same filter. The same printer has
 * to serve both phases, since its assembler carries an unfinished record from one line to the
 * next.
 */
#include "nimbal/log_view.h"

#include "logging/reading/log_files.h"
#include "logging/reading/log_follower.h"
#include "logging/reading/log_reader.h"
#include "logging/reading/record_assembler.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <sys/signalfd.h>

namespace nimbal::tool {
namespace {

using zuda::reading::LogRecord;

// For a call without -n. A bare -n gets its 10 in parseLogView, so the two have to be changed
// together.
constexpr std::size_t kDefaultLines = 10;

// SIGINT and SIGTERM arrive as data on a descriptor that the wait watches,
// so that the follower ends between two batches, with everything printed.
platform::UniqueFd stopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // A signal has to be blocked to be read from a signalfd; otherwise its default action would
    // end the process. One that comes while the old records are still being printed stays pending
    // until the wait sees it. An empty descriptor reports failure to followLog.
    if (::sigprocmask(SIG_BLOCK, &stops, nullptr) != 0) {
        return platform::UniqueFd();
    }
    return platform::UniqueFd(::signalfd(-1, &stops, SFD_CLOEXEC));
}

// Feeds lines to records and prints those the filter takes, or, while the
// last records are gathered before following starts, keeps them.
class RecordPrinter {
public:
    // Only a reference to the view is held, so the view has to outlive the printer.
    explicit RecordPrinter(const LogView& wanted) : view(wanted) {}

    void keepLast(std::size_t count) {
        keeping = true;
        keepCount = count;
    }

    // A record can span several lines. addLine reports true when it hands one back, and a record
    // still open waits for a later line or for endOfBatch.
    void line(const zuda::reading::Line& text) {
        LogRecord done;
        if (assembler.addLine(text, done)) {
            take(done);
        }
    }

    void endOfBatch() {
        LogRecord done;
        if (assembler.finish(done)) {
            take(done);
        }
        // Into a pipe or a file stdout is fully buffered, so without this a reader would see new
        // records only once the buffer fills.
        std::fflush(stdout);
    }

    // Prints `older`, then what was kept, and prints as it goes from now on.
    void printKept(const std::vector<LogRecord>& older) {
        for (const LogRecord& record : older) {
            printRecord(record, view.output);
        }
        for (const LogRecord& record : kept) {
            printRecord(record, view.output);
        }
        kept.clear();
        keeping = false;
        std::fflush(stdout);
    }

    // Counts only records that passed the filter, which is what showRecent needs to work out how
    // many are still missing.
    std::size_t keptCount() const { return kept.size(); }

private:
    void take(const LogRecord& record) {
        if (!view.filter.accepts(record)) {
            return;
        }
        if (!keeping) {
            printRecord(record, view.output);
            return;
        }
        // Added first and trimmed after, so a count of 0 needs no case of its own: the size
        // becomes 1, exceeds 0, and the record is dropped again.
        kept.push_back(record);
        if (kept.size() > keepCount) {
            kept.pop_front();
        }
    }

    const LogView& view;
    zuda::reading::RecordAssembler assembler;
    std::deque<LogRecord> kept;
    bool keeping = false;
    std::size_t keepCount = 0;
};

// Before following: the last records (-n, 10 unless told), the log's own
// first and the segments' only as far as those do not reach.
void showRecent(const LogView& view, const zuda::reading::LogFolder& folder,
                zuda::reading::LogFollower& follower, RecordPrinter& printer,
                const zuda::reading::ProblemSink& problems) {
    const auto toPrinter = [&printer](const zuda::reading::Line& line) { printer.line(line); };
    zuda::reading::ReadRequest segments;
    segments.target.log = &folder;
    // The live log is left out because the follower reads it through catchUp; with it, those
    // records would be printed twice.
    segments.target.withLive = false;
    segments.filter = view.filter;
    segments.problems = problems;
    // This is "-n all". An empty view.lines alone would not tell it from a call without -n, which
    // gets the default below.
    if (view.linesGiven && !view.lines) {
        // Returning false ends the reading, so a closed or full output does not cost a pass over
        // all the segments.
        segments.sink = [&view](const LogRecord& record) {
            printRecord(record, view.output);
            return std::ferror(stdout) == 0;
        };
        // Segments hold the older records and go first; the printer is not keeping here, so
        // everything appears in order at once.
        zuda::reading::readOldestFirst(segments);
        follower.catchUp(toPrinter);
        printer.endOfBatch();
        return;
    }
    const std::size_t count = view.lines.value_or(kDefaultLines);
    printer.keepLast(count);
    follower.catchUp(toPrinter);
    printer.endOfBatch();
    std::vector<LogRecord> older;
    // If 10 are wanted and the log gives 4, the segments are asked for the last 6. When the log
    // alone has enough, they are not read at all.
    if (printer.keptCount() < count) {
        segments.sink = [&older](const LogRecord& record) {
            older.push_back(record);
            return true;
        };
        zuda::reading::readLast(segments, count - printer.keptCount());
    }
    printer.printKept(older);
}

// The folder of the log to follow: the caller's --file's (its own rights),
// or the console user's logs folder.
std::optional<zuda::reading::LogFolder> folderToFollow(const Command& command, const LogView& view,
                                                       int& status) {
    if (!view.file.empty()) {
        std::optional<zuda::reading::LogFolder> folder =
            zuda::reading::LogFolder::openPath(view.file);
        if (!folder) {
            status = failure(command, "cannot watch " + view.file + ": " + std::strerror(errno));
        }
        return folder;
    }
    LogToRead log;
    // The false accepts a folder that holds no log yet, which the follower can wait for. Only the
    // folder is moved out; log.target, which points into it, is dropped unused.
    status = openLogToRead(command, view, false, log);
    return status == 0 ? std::move(log.folder) : std::nullopt;
}

} // namespace

int followLog(const Command& command, const LogView& view) {
    int status = 0;
    std::optional<zuda::reading::LogFolder> folder = folderToFollow(command, view, status);
    if (!folder) {
        return status != 0 ? status : kExitFailed;
    }
    // Path and clone are both taken before the folder is moved into the follower; afterwards it
    // must not be used.
    const std::string log = folder->logPath();
    bool failed = false;
    const zuda::reading::ProblemSink problems = problemPrinter(command, failed);
    // The segments are read through a second look at the folder; the
    // follower keeps this one.
    std::optional<zuda::reading::LogFolder> again = folder->clone();
    const platform::UniqueFd stop = stopSignals();
    zuda::reading::LogFollower follower(std::move(*folder), problems);
    // The watch is in place before showRecent reads anything, so a write that falls between
    // reading and waiting is not missed.
    if (!stop || !again || !follower.watch()) {
        std::fprintf(stderr, "nimbal %s: cannot watch %s: %s\n", command.name, log.c_str(),
                     std::strerror(errno));
        return kExitFailed;
    }
    RecordPrinter printer(view);
    showRecent(view, *again, follower, printer, problems);
    // True means that the stop descriptor ended the wait. The first callback gets each line, the
    // second runs at the end of a batch, when the open record is printed and flushed.
    const bool ended = follower.follow(
        stop.get(), [&printer](const zuda::reading::Line& line) { printer.line(line); },
        [&printer] { printer.endOfBatch(); });
    printer.endOfBatch();
    if (!ended) {
        std::fprintf(stderr, "nimbal %s: cannot wait for %s: %s\n", command.name, log.c_str(),
                     std::strerror(errno));
        return kExitFailed;
    }
    return 0;
}

int runLogFollow(const GlobalOptions& /*options*/, const Arguments& arguments) {
    LogView view;
    // Passing true makes the parser refuse -r, -f and -F, which only log show takes.
    if (const int refused = parseLogView(kLogFollowCommand, arguments, true, view); refused != 0) {
        return refused;
    }
    if (view.help) {
        printCommandHelp(kLogFollowCommand);
        return 0;
    }
    return followLog(kLogFollowCommand, view);
}

const Command kLogFollowCommand{
    "log follow",
    "[-p P|FROM..TO] [-t C] [--pid P] [-g PATTERN [-i]] [-S T] [-U T] [-n [N]]\n"
    "                         [-o FORMAT] [--no-pager] [--file PATH]",
    "print the last N records (10 unless told; 0: none, all: every one), then each new record\n"
    "as it is written, also across the cut when the log is moved into a segment and emptied:\n"
    "none is printed twice, none skipped. The filters and formats are those of nimbal log\n"
    "show. Reads only. Without the logs folder it says \"no log yet\" and exits 1; a log not\n"
    "yet written in it is waited for. Ends on SIGINT or SIGTERM with status 0",
    "nimbal log follow -p warning -n 0",
    runLogFollow,
    logViewOptions(true)};

} // namespace nimbal::tool
