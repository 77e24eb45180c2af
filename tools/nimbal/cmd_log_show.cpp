#include "nimbal/block_writer.h"
#include "nimbal/command_line.h"
#include "nimbal/log_view.h"

#include "logging/reading/log_reader.h"
#include "logging/reading/record_assembler.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace nimbal::tool {
namespace {

using zuda::reading::LogRecord;

// Records are gathered in one buffer and handed to the writer's thread in
// blocks of about this much: one write for thousands of records.
constexpr std::size_t kOutputBlock = 256 * 1024;

// -F keeps each value it printed, to print it once: at most this many bytes
// of them (each counted with what the set spends on it), so that memory
// stays bounded on a log of any size.
constexpr std::size_t kMostValueBytes = 8 * 1024 * 1024;
constexpr std::size_t kBytesPerValue = 64;

std::string_view fieldOf(const LogRecord& record, ListedField field) {
    switch (field) {
    case ListedField::Level:
        return record.level();
    case ListedField::Component:
        return record.component();
    case ListedField::Session:
        return record.session();
    case ListedField::Domain:
        return record.domain();
    }
    return {};
}

const char* nameOf(ListedField field) {
    switch (field) {
    case ListedField::Level:
        return "level";
    case ListedField::Component:
        return "component";
    case ListedField::Session:
        return "session";
    case ListedField::Domain:
        return "domain";
    }
    return "";
}

// The values of one field, each printed the first time it comes.
class DistinctValues {
public:
    explicit DistinctValues(ListedField listed) : field(listed) {}

    // False once the values kept would pass kMostValueBytes.
    bool add(const LogRecord& record, std::string& out) {
        if (!record.wellFormed) {
            return true; // the lines before a first record have no fields
        }
        const std::string_view value = fieldOf(record, field);
        if (seen.find(value) != seen.end()) {
            return true;
        }
        kept += value.size() + kBytesPerValue;
        if (kept > kMostValueBytes) {
            return false;
        }
        seen.emplace(value);
        appendShownValue(out, value);
        out += '\n';
        return true;
    }

private:
    ListedField field;
    std::set<std::string, std::less<>> seen;
    std::size_t kept = 0;
};

// The reading that `view` asks for, each record to the request's sink.
void readAsAsked(const LogView& view, const zuda::reading::ReadRequest& request) {
    if (view.lines && view.reverse) {
        zuda::reading::readNewestFirst(request, *view.lines);
    } else if (view.lines) {
        zuda::reading::readLast(request, *view.lines);
    } else if (view.reverse) {
        zuda::reading::readNewestFirst(request);
    } else {
        zuda::reading::readOldestFirst(request);
    }
}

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
    bool tooMany = false;
    std::optional<DistinctValues> values;
    if (view.field) {
        values.emplace(*view.field);
    }
    request.sink = [&](const LogRecord& record) {
        if (values) {
            tooMany = !values->add(record, out);
        } else {
            appendRecord(out, record, view.output);
        }
        if (out.size() >= kOutputBlock) {
            writing = writer.hand(out);
        }
        return writing && !tooMany;
    };
    readAsAsked(view, request);
    // errno is left as the failed write set it, for main(), which tells it.
    if (writing && writer.hand(out)) {
        writer.finish();
    }
    if (tooMany) {
        return failure(kLogShowCommand, std::string("too many values of ") + nameOf(*view.field) +
                                            " to list (past 8 MiB); narrow the reading with "
                                            "--since, --until or -n");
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
        return usageError(kLogShowCommand, "--follow and --reverse do not go together");
    }
    if (view.follow && view.field) {
        return usageError(kLogShowCommand, "--follow and --field do not go together");
    }
    return view.follow ? followLog(kLogShowCommand, view) : showRecords(view);
}

const Command kLogShowCommand{
    "log show",
    "[-p P|FROM..TO] [-t C] [--pid P] [-g PATTERN [-i]] [-S T] [-U T] [-n [N]] [-r]\n"
    "                       [-o FORMAT] [-F FIELD] [-f] [--no-pager] [--file PATH]",
    "print the records of the log and all its segments (or of --file PATH), oldest first,\n"
    "merged by their time; lines that a message's line feeds made are joined to it with \u23ce.\n"
    "Reads only: without a log it says \"no log yet\" and exits 1. A record present when it\n"
    "starts is printed once even when the log is cut meanwhile. A line past 64 KiB is cut\n"
    "there and marked [N bytes cut]. Files that are no regular files are skipped.\n"
    "Priorities are journalctl's, by number or name: 0 emerg, 1 alert, 2 crit (FATAL),\n"
    "3 err (ERROR), 4 warning (WARN), 5 notice, 6 info (INFO), 7 debug (DEBUG, TRACE);\n"
    "-p P keeps P and more severe, -p FROM..TO both and those between. -g keeps records\n"
    "whose message (its lines joined by line feeds) matches a Perl-compatible regular\n"
    "expression, as journalctl's; case counts unless -i. T is 2026-12-24 23:00,\n"
    "2026-12-24T23:00:00, today, yesterday, -1h or -30min. -n alone is -n 10.\n"
    "-o short prints the time to the millisecond, short-iso in ISO 8601 with its offset,\n"
    "short-precise to the microsecond, cat the message alone (its lines as they are),\n"
    "json one object a line, json-pretty each object over several lines. -F lists each\n"
    "value of the field once, as it first comes, among the records the filters keep.\n"
    "No pager is used; --no-pager is taken for scripts written for journalctl",
    "nimbal log show -p warning..err -t Installer -g 'copy (failed|stopped)' -i --since -1h",
    runLogShow,
    logViewOptions(false)};

} // namespace nimbal::tool
