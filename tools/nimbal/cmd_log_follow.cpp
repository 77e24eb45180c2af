/*
 * Prints the most recent records of a log, then every new one until a stop signal arrives. The
 * follower hands over raw lines; RecordPrinter joins them into records, drops those the filter
 * refuses, and prints the rest or holds them in a bounded queue. followLog blocks the signals and
 * starts the watch before it shows the recent records, and waits for more only after that. One
 * printer serves both phases, so it has to leave its keeping state before following starts.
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
using zuda::reading::ReadProblem;

constexpr std::size_t kDefaultLines = 10;

// SIGINT and SIGTERM arrive as data on a descriptor that the wait watches,
// so that the follower ends between two batches, with everything printed.
platform::UniqueFd stopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // Blocking comes first: an unblocked SIGINT would still take its default action and end the
    // process instead of becoming readable on the descriptor. A failure returns an empty
    // descriptor, which followLog tests.
    if (::sigprocmask(SIG_BLOCK, &stops, nullptr) != 0) {
        return platform::UniqueFd();
    }
    return platform::UniqueFd(::signalfd(-1, &stops, SFD_CLOEXEC));
}

std::vector<std::string> segmentPaths(const std::string& log) {
    std::vector<std::string> paths;
    for (const zuda::reading::SegmentFile& segment : zuda::reading::segmentsOf(log)) {
        paths.push_back(segment.path);
    }
    return paths;
}

// Feeds lines to records and prints those the filter takes, or, while the
// last records are gathered before following starts, keeps them.
class RecordPrinter {
public:
    explicit RecordPrinter(const LogView& wanted) : view(wanted) {}

    void keepLast(std::size_t count) {
        keeping = true;
        keepCount = count;
    }

    void line(std::string_view text) {
        LogRecord done;
        if (assembler.addLine(text, done)) {
            take(done);
        }
    }

    // Passes on the record that the assembler still holds, which would otherwise stay unseen until
    // the next line came. The flush matters when stdout is a pipe, where output is block-buffered.
    void endOfBatch() {
        LogRecord done;
        if (assembler.finish(done)) {
            take(done);
        }
        std::fflush(stdout);
    }

    // Prints `older`, then what was kept, and prints as it goes from now on.
    void printKept(const std::vector<LogRecord>& older) {
        for (const LogRecord& record : older) {
            printRecord(record, view.json);
        }
        for (const LogRecord& record : kept) {
            printRecord(record, view.json);
        }
        kept.clear();
        keeping = false;
        std::fflush(stdout);
    }

    std::size_t keptCount() const { return kept.size(); }

private:
    void take(const LogRecord& record) {
        if (!view.filter.accepts(record)) {
            return;
        }
        if (!keeping) {
            printRecord(record, view.json);
            return;
        }
        // Adding before trimming also covers a count of 0, where the record goes in and straight
        // out again. With a count of 2 and records A, B, C, the third makes the size 3, A leaves,
        // and B and C remain.
        kept.push_back(record);
        if (kept.size() > keepCount) {
            kept.pop_front();
        }
    }

    // Only a reference, so the LogView must outlive the printer.
    const LogView& view;
    zuda::reading::RecordAssembler assembler;
    std::deque<LogRecord> kept;
    bool keeping = false;
    std::size_t keepCount = 0;
};

// Before following: the last records (-n, 10 unless told), the log's own
// first and the segments' only as far as those do not reach.
void showRecent(const LogView& view, const std::string& log, zuda::reading::LogFollower& follower,
                RecordPrinter& printer, std::vector<ReadProblem>& problems) {
    const auto toPrinter = [&printer](std::string_view line) { printer.line(line); };
    // An empty `lines` has two meanings: without -n it stands for the default count, and with -n
    // it means "all". Here everything is printed at once, segments first, and nothing is kept.
    if (view.linesGiven && !view.lines) {
        const auto print = [&view](const LogRecord& record) {
            printRecord(record, view.json);
            return true;
        };
        zuda::reading::readOldestFirst(segmentPaths(log), view.filter, print, problems);
        follower.catchUp(toPrinter);
        printer.endOfBatch();
        return;
    }
    const std::size_t count = view.lines.value_or(kDefaultLines);
    // Has to precede catchUp, or the lines would be printed as they arrive. The endOfBatch below
    // must in turn come before keptCount, so that the last record is counted.
    printer.keepLast(count);
    follower.catchUp(toPrinter);
    printer.endOfBatch();
    std::vector<LogRecord> older;
    // Only filtered records count. If 10 are wanted and the log itself gave 4, the segments are
    // asked for 6; with -n 0 the test is 0 < 0 and no segment is read.
    if (printer.keptCount() < count) {
        older = zuda::reading::lastRecords(segmentPaths(log), count - printer.keptCount(),
                                           view.filter, problems);
    }
    printer.printKept(older);
}

} // namespace

int followLog(const Command& command, const LogView& view) {
    const std::string log = logToRead(view);
    const platform::UniqueFd stop = stopSignals();
    zuda::reading::LogFollower follower(log);
    if (!stop || !follower.watch()) {
        std::fprintf(stderr, "nimbal %s: cannot watch %s: %s\n", command.name, log.c_str(),
                     std::strerror(errno));
        return kExitFailed;
    }
    RecordPrinter printer(view);
    std::vector<ReadProblem> problems;
    showRecent(view, log, follower, printer, problems);
    // The returned status is dropped on purpose of flow: an unreadable segment is reported, yet
    // following goes on.
    reportProblems(command, problems);
    const bool ended = follower.follow(
        stop.get(), [&printer](std::string_view line) { printer.line(line); },
        [&printer] { printer.endOfBatch(); });
    printer.endOfBatch();
    if (!ended) {
        std::fprintf(stderr, "nimbal %s: cannot wait for %s: %s\n", command.name, log.c_str(),
                     std::strerror(errno));
        return kExitFailed;
    }
    return 0;
}

// Passing true makes the parser refuse --reverse and --follow. Help is looked at only after the
// whole line was parsed, so a bad option wins over -h.
int runLogFollow(const GlobalOptions& /*options*/, const Arguments& arguments) {
    LogView view;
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
    "[-p|--level L] [-t|--component C] [--pid P] [-S|--since T] [-U|--until T] [-n N]\n"
    "                       [--json|-o json] [--file PATH]",
    "print the last N records (10 unless told; 0: none, all: every one), then each new record\n"
    "as it is written, also across the cut when the log is moved into a segment and emptied:\n"
    "none is printed twice, none skipped. The filters are those of nimbal log show.\n"
    "Ends on SIGINT or SIGTERM with status 0",
    "nimbal log follow --level warn -n 0", runLogFollow};

} // namespace nimbal::tool
