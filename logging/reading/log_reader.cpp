/*
 * Reads the records of several log files in one of three orders and passes on those the filter
 * accepts. Each file is a FileRecords that feeds lines to its assembler until a record is
 * complete. readOldestFirst merges all files by time, holding one waiting record per file;
 * readNewestFirst and lastRecords walk the list from its back, so they need it oldest first. A
 * file that cannot be opened is skipped, and a failure in one file does not stop the others.
 */
#include "logging/reading/log_reader.h"

#include "logging/reading/file_lines.h"
#include "logging/reading/record_assembler.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <queue>

namespace zuda::reading {
namespace {

// The records of one file, one at a time.
class FileRecords {
public:
    explicit FileRecords(nimbal::platform::UniqueFd file) : lines(std::move(file)) {}

    // Lines go to the assembler until it reports a record; when they run out, finish decides
    // whether there is one more.
    bool next(LogRecord& record) {
        std::string_view line;
        while (lines.next(line)) {
            if (assembler.addLine(line, record)) {
                return true;
            }
        }
        return assembler.finish(record);
    }

    const FileLines& source() const { return lines; }

private:
    FileLines lines;
    RecordAssembler assembler;
};

// Opens a file of the log; a missing one is no problem, the live log may
// not exist yet.
std::unique_ptr<FileRecords> openRecords(const std::string& path,
                                         std::vector<ReadProblem>& problems) {
    nimbal::platform::UniqueFd file = openForReading(path);
    if (!file) {
        if (errno != ENOENT) {
            problems.push_back({path, errno});
        }
        return nullptr;
    }
    return std::make_unique<FileRecords>(std::move(file));
}

void noteReadError(const std::string& path, const FileRecords& records,
                   std::vector<ReadProblem>& problems) {
    // Tells the whole story only after the file was read to its end, because a read error looks
    // like the end to next().
    if (records.source().failed()) {
        problems.push_back({path, records.source().error()});
    }
}

Millis sortKey(const LogRecord& record) {
    // A record without a time gets the lowest key, so in the merge it goes out ahead of the timed
    // heads of other files.
    return record.sortTime.value_or(std::numeric_limits<Millis>::min());
}

// A file's next record, waiting in the merge.
struct Head {
    LogRecord record;
    std::size_t file = 0;
};

// The earliest record first; between equal times, the earlier file.
struct LaterHead {
    // priority_queue puts the greatest on top, so the comparison is turned round: with file 0 at
    // 500 and file 1 at 300, the head of file 0 counts as less and file 1 goes first.
    bool operator()(const Head* a, const Head* b) const {
        const Millis ka = sortKey(a->record);
        const Millis kb = sortKey(b->record);
        return ka != kb ? ka > kb : a->file > b->file;
    }
};

std::vector<LogRecord> acceptedRecordsOf(FileRecords& records, const RecordFilter& filter) {
    std::vector<LogRecord> accepted;
    LogRecord record;
    while (records.next(record)) {
        if (filter.accepts(record)) {
            accepted.push_back(std::move(record));
        }
    }
    return accepted;
}

} // namespace

void readOldestFirst(const std::vector<std::string>& files, const RecordFilter& filter,
                     const RecordSink& sink, std::vector<ReadProblem>& problems) {
    std::vector<std::unique_ptr<FileRecords>> open;
    // Sized once and never grown, since the queue holds pointers into it.
    std::vector<Head> heads(files.size());
    std::priority_queue<Head*, std::vector<Head*>, LaterHead> waiting;
    open.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        open.push_back(openRecords(files[i], problems));
        heads[i].file = i;
        if (open[i] && open[i]->next(heads[i].record)) {
            waiting.push(&heads[i]);
        }
    }
    while (!waiting.empty()) {
        Head* head = waiting.top();
        // Popped before its record is overwritten below, because changing a key inside the heap
        // would break the heap's order. Only heads are compared, so a file holding 100 then 90
        // beside one holding 95 gives 95, 100, 90.
        waiting.pop();
        if (filter.accepts(head->record) && !sink(head->record)) {
            return;
        }
        if (open[head->file]->next(head->record)) {
            waiting.push(head);
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (open[i]) {
            noteReadError(files[i], *open[i], problems);
        }
    }
}

void readNewestFirst(const std::vector<std::string>& files, const RecordFilter& filter,
                     const RecordSink& sink, std::vector<ReadProblem>& problems) {
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        const std::unique_ptr<FileRecords> records = openRecords(*file, problems);
        if (!records) {
            continue;
        }
        // Files are not merged here: one file's accepted records are held and sorted at a time, so
        // times that overlap between files are not interleaved.
        std::vector<LogRecord> accepted = acceptedRecordsOf(*records, filter);
        // Noted before the sink runs, so a sink that stops early does not hide it.
        noteReadError(*file, *records, problems);
        // Sorted oldest first and then walked backwards, so of two records with equal times the
        // one later in the file comes out first.
        std::stable_sort(
            accepted.begin(), accepted.end(),
            [](const LogRecord& a, const LogRecord& b) { return sortKey(a) < sortKey(b); });
        for (auto record = accepted.rbegin(); record != accepted.rend(); ++record) {
            if (!sink(*record)) {
                return;
            }
        }
    }
}

std::vector<LogRecord> lastRecords(const std::vector<std::string>& files, std::size_t count,
                                   const RecordFilter& filter, std::vector<ReadProblem>& problems) {
    std::deque<LogRecord> found;
    for (auto file = files.rbegin(); file != files.rend() && found.size() < count; ++file) {
        const std::unique_ptr<FileRecords> records = openRecords(*file, problems);
        if (!records) {
            continue;
        }
        // The last records of this file that are still wanted, in a window
        // that slides over the file.
        const std::size_t wanted = count - found.size();
        std::deque<LogRecord> window;
        LogRecord record;
        while (records->next(record)) {
            if (filter.accepts(record)) {
                window.push_back(std::move(record));
                if (window.size() > wanted) {
                    window.pop_front();
                }
            }
        }
        noteReadError(*file, *records, problems);
        // Goes in front because this file is older than those already taken. Records are chosen
        // and kept by their position in the files, not sorted by time.
        found.insert(found.begin(), std::make_move_iterator(window.begin()),
                     std::make_move_iterator(window.end()));
    }
    return {std::make_move_iterator(found.begin()), std::make_move_iterator(found.end())};
}

} // namespace zuda::reading
