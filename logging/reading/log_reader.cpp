#include "logging/reading/log_reader.h"

#include "logging/reading/file_lines.h"
#include "logging/reading/record_assembler.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace zuda::reading {
namespace {

using nimbal::platform::UniqueFd;

constexpr Millis kEarliest = std::numeric_limits<Millis>::min();
constexpr Millis kLatest = std::numeric_limits<Millis>::max();
// How long a segmentation that named its segment may take to empty the log.
constexpr auto kPendingWait = std::chrono::seconds(2);
// A log that cannot be caught between two cuts within this many looks is
// read as it stands.
constexpr int kSnapshotTries = 100;

std::atomic<test_seam::BeforeLiveBlock> beforeLiveBlockHook{nullptr};

void noteBeforeLiveBlock() {
    if (const test_seam::BeforeLiveBlock hook = beforeLiveBlockHook.load()) {
        hook();
    }
}

Millis keyOf(const LogRecord& record) {
    return record.sortTime.value_or(kEarliest);
}

// The segments a reading knew of when it started, and those it took since:
// any other is new, made by a cut during the reading.
class KnownSegments {
public:
    explicit KnownSegments(const std::vector<Segment>& segments) {
        civil.reserve(segments.size());
        for (const Segment& segment : segments) {
            civil.push_back(segment.civil);
        }
        std::sort(civil.begin(), civil.end());
    }
    bool has(const Segment& segment) const {
        return std::binary_search(civil.begin(), civil.end(), segment.civil);
    }
    void add(const Segment& segment) {
        civil.insert(std::upper_bound(civil.begin(), civil.end(), segment.civil), segment.civil);
    }

private:
    std::vector<std::int64_t> civil;
};

// The log and its segments, caught at one moment: no cut fell between the
// look at the log and the listing of the segments, and no segmentation
// was halfway (its segment named, the log not yet emptied).
struct Snapshot {
    std::vector<Segment> segments;
    UniqueFd live;
    // The live log's first line, which tells its filling from the next.
    std::string identity;
    std::int64_t liveStart = 0;
    std::int64_t liveSize = 0;
};

bool sameBytesAt(int a, int b, std::int64_t at, std::size_t size) {
    std::string first;
    std::string second;
    return readAt(a, at, size, first) && readAt(b, at, size, second) && first.size() == size &&
           first == second;
}

Snapshot takeSnapshot(const LogFolder& folder, const ProblemSink& problems) {
    Snapshot snapshot;
    const auto waitUntil = std::chrono::steady_clock::now() + kPendingWait;
    const ProblemSink quiet = [](const ReadProblem&) {};
    for (int attempt = 0;; ++attempt) {
        const bool last = attempt + 1 >= kSnapshotTries;
        snapshot.live = folder.openFile(folder.logName(), attempt == 0 ? problems : quiet);
        snapshot.identity = snapshot.live ? firstLineOf(snapshot.live.get()) : std::string();
        snapshot.segments = folder.segments();
        if (snapshot.live && firstLineOf(snapshot.live.get()) != snapshot.identity && !last) {
            continue;
        }
        snapshot.liveStart = 0;
        snapshot.liveSize = snapshot.live ? sizeOf(snapshot.live.get()) : 0;
        if (snapshot.identity.empty() || snapshot.segments.empty()) {
            return snapshot;
        }
        const UniqueFd newest =
            folder.openFile(folder.segmentName(snapshot.segments.back()), quiet);
        if (!newest || firstLineOf(newest.get()) != snapshot.identity) {
            return snapshot;
        }
        // The newest segment holds what the log holds: the segmentation that
        // made it is about to empty the log. Once it has, look again.
        if (std::chrono::steady_clock::now() < waitUntil && !last) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // A writer that stopped halfway: the log's first bytes are in that
        // segment too, and are read there only.
        const std::int64_t copied = sizeOf(newest.get());
        const std::size_t tail = static_cast<std::size_t>(std::min<std::int64_t>(copied, 4096));
        if (copied <= snapshot.liveSize &&
            sameBytesAt(newest.get(), snapshot.live.get(), copied - static_cast<std::int64_t>(tail),
                        tail)) {
            snapshot.liveStart = copied;
        }
        return snapshot;
    }
}

// Whether the log still holds the filling the reading is in, up to `needed`.
bool sameFilling(int live, const std::string& identity, std::int64_t needed) {
    if (sizeOf(live) < needed) {
        return false;
    }
    std::string first;
    return readAt(live, 0, identity.size(), first) && first == identity;
}

// The new segment that holds the filling of the log that begins with
// `identity`, after a cut; invalid when none does (the log was emptied by
// hand, or the segment removed).
UniqueFd segmentHolding(const LogFolder& folder, KnownSegments& known, const std::string& identity,
                        std::int64_t needed, const ProblemSink& problems) {
    UniqueFd found;
    for (const Segment& segment : folder.segments(true)) {
        if (known.has(segment)) {
            continue;
        }
        known.add(segment);
        if (found) {
            continue;
        }
        UniqueFd file = folder.openFile(folder.segmentName(segment), problems);
        if (file && sizeOf(file.get()) >= needed && firstLineOf(file.get()) == identity) {
            found = std::move(file);
        }
    }
    return found;
}

void noteLost(const LogFolder& folder, const ProblemSink& problems) {
    problems({folder.logPath(), kLostInCut, false});
}

// The first record's place in the time order, read from the line at `from`;
// nothing for a file without one.
std::optional<Millis> firstKeyAt(int fd, std::int64_t from) {
    std::string bytes;
    if (!readAt(fd, from, 4096, bytes) || bytes.empty()) {
        return std::nullopt;
    }
    const std::size_t feed = bytes.find('\n');
    LogRecord record;
    if (!parseRecordLine(std::string_view(bytes).substr(0, feed), record)) {
        return kEarliest;
    }
    return parseLineTime(record.timeText(), std::nullopt).value_or(kEarliest);
}

// A source of records for a merge.
class Source {
public:
    virtual ~Source() = default;
    virtual bool next(LogRecord& record) = 0;
    // Where the record last handed out starts, in the file it came from
    // (backward sources), and that file when it is a segment found after a cut.
    virtual std::int64_t lastStart() const { return 0; }
};

// A file that no writer changes: a segment, or the caller's file.
class ForwardFile : public Source {
public:
    ForwardFile(UniqueFd file, std::int64_t from, std::string path, ProblemSink problemSink)
        : fd(std::move(file)), name(std::move(path)), problems(std::move(problemSink)) {
        lines.setFile(fd.get(), from);
    }

    bool next(LogRecord& record) override {
        Line line;
        while (!ended) {
            if (lines.buffered(line)) {
                if (assembler.addLine(line, record)) {
                    return true;
                }
                continue;
            }
            const ReadStep step = lines.readMore();
            if (step == ReadStep::Got) {
                continue;
            }
            if (step == ReadStep::Failed) {
                problems({name, lines.error(), false});
            }
            ended = true;
            if (lines.tail(line) && assembler.addLine(line, record)) {
                return true;
            }
        }
        return assembler.finish(record);
    }

private:
    UniqueFd fd;
    std::string name;
    ProblemSink problems;
    ForwardLines lines;
    RecordAssembler assembler;
    bool ended = false;
};

// The live log read forward from a place, across the cuts that fall while
// it is read; once a cut moved its filling into a segment, that segment is
// read to its end and the reading ends there: what the log holds after it
// was written after the reading started.
class ForwardLive : public Source {
public:
    ForwardLive(const LogFolder& logFolder, KnownSegments& knownSegments, int liveFd,
                std::string fillingIdentity, UniqueFd startSegment, std::int64_t from,
                ProblemSink problemSink)
        : folder(logFolder), known(knownSegments), live(liveFd),
          identity(std::move(fillingIdentity)), segment(std::move(startSegment)),
          problems(std::move(problemSink)) {
        lines.setFile(segment ? segment.get() : live, from);
    }

    bool next(LogRecord& record) override {
        Line line;
        while (nextLine(line)) {
            if (assembler.addLine(line, record)) {
                return true;
            }
        }
        return assembler.finish(record);
    }

private:
    bool nextLine(Line& line) {
        while (!ended) {
            if (lines.buffered(line)) {
                return true;
            }
            if (!segment) {
                noteBeforeLiveBlock();
            }
            const ReadStep step = lines.readMore();
            // Checked after the read: a cut before it shows here, and a cut
            // after it leaves the bytes read in the segment at the same place.
            if (!segment && !sameFilling(live, identity, lines.offset())) {
                lines.dropLast();
                segment = segmentHolding(folder, known, identity, lines.offset(), problems);
                if (!segment) {
                    noteLost(folder, problems);
                    ended = true;
                    return false;
                }
                lines.setFile(segment.get(), lines.offset());
                continue;
            }
            if (step == ReadStep::Got) {
                continue;
            }
            if (step == ReadStep::Failed) {
                problems({folder.logPath(), lines.error(), false});
            }
            ended = true;
            return lines.tail(line);
        }
        return false;
    }

    const LogFolder& folder;
    KnownSegments& known;
    int live;
    std::string identity;
    UniqueFd segment;
    ProblemSink problems;
    ForwardLines lines;
    RecordAssembler assembler;
    bool ended = false;
};

// A file read from its end back.
class BackwardFile : public Source {
public:
    BackwardFile(UniqueFd file, std::int64_t begin, std::int64_t end, std::string path,
                 ProblemSink problemSink)
        : fd(std::move(file)), name(std::move(path)), problems(std::move(problemSink)) {
        lines.start(fd.get(), begin, end);
    }

    bool next(LogRecord& record) override {
        Line line;
        while (nextLine(line)) {
            if (assembler.addLine(line, record)) {
                return true;
            }
        }
        return assembler.finish(record);
    }

    std::int64_t lastStart() const override { return assembler.recordStart(); }

protected:
    virtual bool nextLine(Line& line) {
        while (!lines.done()) {
            if (lines.buffered(line)) {
                return true;
            }
            if (lines.readMore() == ReadStep::Failed) {
                problems({name, lines.error(), false});
                return false;
            }
        }
        return false;
    }

    UniqueFd fd;
    std::string name;
    ProblemSink problems;
    BackwardLines lines;
    BackwardRecordAssembler assembler;
};

// The live log read back from where it ended when the reading started; a
// cut meanwhile moves the rest into a segment at the same offsets, and the
// reading goes on there.
class BackwardLive : public BackwardFile {
public:
    BackwardLive(const LogFolder& logFolder, KnownSegments& knownSegments, int liveFd,
                 std::string fillingIdentity, std::int64_t begin, std::int64_t end,
                 ProblemSink problemSink)
        : BackwardFile(UniqueFd(), begin, end, logFolder.logPath(), std::move(problemSink)),
          folder(logFolder), known(knownSegments), live(liveFd),
          identity(std::move(fillingIdentity)) {
        lines.start(live, begin, end);
    }

    // The segment the reading went on in, once a cut moved the log there.
    int movedTo() const { return fd.get(); }
    UniqueFd takeSegment() { return std::move(fd); }

protected:
    bool nextLine(Line& line) override {
        while (!lines.done()) {
            if (lines.buffered(line)) {
                return true;
            }
            if (!fd) {
                noteBeforeLiveBlock();
            }
            const ReadStep step = lines.readMore();
            if (!fd && !sameFilling(live, identity, lines.end())) {
                lines.dropLast();
                fd = segmentHolding(folder, known, identity, lines.end(), problems);
                if (!fd) {
                    noteLost(folder, problems);
                    return false;
                }
                lines.setFile(fd.get());
                continue;
            }
            if (step == ReadStep::Failed) {
                problems({name, lines.error(), false});
                return false;
            }
        }
        return false;
    }

private:
    const LogFolder& folder;
    KnownSegments& known;
    int live;
    std::string identity;
};

// A file waiting in the plan of a merge: where its records start in the
// time order, and which file it is (a segment's index; the live log after
// them all).
struct Planned {
    Millis key = 0;
    std::size_t index = 0;
    std::int64_t from = 0;
};

struct Active {
    std::unique_ptr<Source> source;
    LogRecord head;
    std::size_t index = 0;
    std::int64_t earliestStart = -1;
};

// Merges the sources that `open` makes for the plan, in the order of the
// records' keys (newest first when `newest`), each opened once the merge
// reaches its first key. `take` gets each record with its source; false ends.
template <typename Open, typename Take>
void merge(std::vector<Planned>& plan, bool newest, Open open, Take take) {
    const auto before = [newest](Millis a, std::size_t ia, Millis b, std::size_t ib) {
        // Whether (a, ia) comes out before (b, ib).
        if (a != b) {
            return newest ? a > b : a < b;
        }
        return newest ? ia > ib : ia < ib;
    };
    std::stable_sort(plan.begin(), plan.end(), [&](const Planned& a, const Planned& b) {
        return before(a.key, a.index, b.key, b.index);
    });
    // A heap whose top comes out first.
    const auto later = [&](const std::unique_ptr<Active>& a, const std::unique_ptr<Active>& b) {
        return before(keyOf(b->head), b->index, keyOf(a->head), a->index);
    };
    std::vector<std::unique_ptr<Active>> heap;
    std::size_t next = 0;
    for (;;) {
        while (next < plan.size() &&
               (heap.empty() ||
                (heap.size() < kMostOpen && !before(keyOf(heap.front()->head), heap.front()->index,
                                                    plan[next].key, plan[next].index)))) {
            auto active = std::make_unique<Active>();
            active->index = plan[next].index;
            active->source = open(plan[next]);
            ++next;
            if (active->source && active->source->next(active->head)) {
                heap.push_back(std::move(active));
                std::push_heap(heap.begin(), heap.end(), later);
            }
        }
        if (heap.empty()) {
            return;
        }
        std::pop_heap(heap.begin(), heap.end(), later);
        std::unique_ptr<Active>& top = heap.back();
        if (!take(top->head, *top)) {
            return;
        }
        if (top->source->next(top->head)) {
            std::push_heap(heap.begin(), heap.end(), later);
        } else {
            heap.pop_back();
        }
    }
}

// The reading of a log folder: its snapshot and the problems noted once.
struct FolderReading {
    const LogFolder& folder;
    const ProblemSink& problems;
    Snapshot snapshot;
    KnownSegments known;

    bool withLive = true;

    FolderReading(const ReadRequest& request)
        : folder(*request.target.log), problems(request.problems),
          snapshot(takeSnapshot(folder, problems)), known(snapshot.segments),
          withLive(request.target.withLive) {}

    std::size_t liveIndex() const { return snapshot.segments.size(); }
    bool hasLive() const {
        return withLive && snapshot.live && !snapshot.identity.empty() &&
               snapshot.liveSize > snapshot.liveStart;
    }
    std::string nameOf(std::size_t index) const {
        return index == liveIndex() ? folder.logName()
                                    : folder.segmentName(snapshot.segments[index]);
    }
    UniqueFd openSegment(std::size_t index) const {
        return folder.openFile(nameOf(index), problems);
    }
};

bool accepted(const ReadRequest& request, const LogRecord& record) {
    return request.filter.accepts(record);
}

void readFileForward(const ReadRequest& request, std::int64_t from, std::size_t* count) {
    ForwardFile file(UniqueFd(::dup(request.target.file)), from, request.target.filePath,
                     request.problems);
    LogRecord record;
    while (file.next(record)) {
        if (accepted(request, record)) {
            if (!request.sink(record) || (count != nullptr && --*count == 0)) {
                return;
            }
        }
    }
}

} // namespace

void readOldestFirst(const ReadRequest& request) {
    if (request.target.log == nullptr) {
        readFileForward(request, 0, nullptr);
        return;
    }
    FolderReading reading(request);
    std::vector<Planned> plan;
    const ProblemSink quiet = [](const ReadProblem&) {};
    for (std::size_t i = 0; i < reading.snapshot.segments.size(); ++i) {
        // The problems of a file are told when it is read, not here.
        const UniqueFd file = reading.folder.openFile(reading.nameOf(i), quiet);
        if (const std::optional<Millis> key = file ? firstKeyAt(file.get(), 0) : std::nullopt) {
            plan.push_back({*key, i, 0});
        } else if (!file && errno != ENOENT) {
            (void)reading.openSegment(i); // tells the problem once
        }
    }
    if (reading.hasLive()) {
        const std::optional<Millis> key =
            firstKeyAt(reading.snapshot.live.get(), reading.snapshot.liveStart);
        plan.push_back({key.value_or(kEarliest), reading.liveIndex(), reading.snapshot.liveStart});
    }
    merge(
        plan, false,
        [&](const Planned& planned) -> std::unique_ptr<Source> {
            if (planned.index == reading.liveIndex()) {
                return std::make_unique<ForwardLive>(
                    reading.folder, reading.known, reading.snapshot.live.get(),
                    reading.snapshot.identity, UniqueFd(), planned.from, request.problems);
            }
            UniqueFd file = reading.openSegment(planned.index);
            if (!file) {
                return nullptr;
            }
            return std::make_unique<ForwardFile>(
                std::move(file), planned.from, reading.folder.pathOf(reading.nameOf(planned.index)),
                request.problems);
        },
        [&](const LogRecord& record, Active&) {
            return !accepted(request, record) || request.sink(record);
        });
}

namespace {

// Reads back from the end of every file; `take` gets each accepted record
// and its source's state; false ends.
template <typename Take>
void readBack(const ReadRequest& request, FolderReading& reading, Take take) {
    std::vector<Planned> plan;
    const ProblemSink quiet = [](const ReadProblem&) {};
    const auto lastKey = [](std::unique_ptr<BackwardFile> file) -> std::optional<Millis> {
        LogRecord record;
        if (!file->next(record)) {
            return std::nullopt;
        }
        return keyOf(record);
    };
    for (std::size_t i = 0; i < reading.snapshot.segments.size(); ++i) {
        UniqueFd file = reading.folder.openFile(reading.nameOf(i), quiet);
        if (!file) {
            if (errno != ENOENT) {
                (void)reading.openSegment(i);
            }
            continue;
        }
        const std::int64_t size = sizeOf(file.get());
        if (size <= 0) {
            continue;
        }
        const std::optional<Millis> key =
            lastKey(std::make_unique<BackwardFile>(std::move(file), 0, size, "", quiet));
        if (key) {
            plan.push_back({*key, i, size});
        }
    }
    if (reading.hasLive()) {
        // Its last record comes first as a rule; its key is read as it opens.
        plan.push_back({kLatest, reading.liveIndex(), reading.snapshot.liveSize});
    }
    merge(
        plan, true,
        [&](const Planned& planned) -> std::unique_ptr<Source> {
            if (planned.index == reading.liveIndex()) {
                return std::make_unique<BackwardLive>(
                    reading.folder, reading.known, reading.snapshot.live.get(),
                    reading.snapshot.identity, reading.snapshot.liveStart, planned.from,
                    request.problems);
            }
            UniqueFd file = reading.openSegment(planned.index);
            if (!file) {
                return nullptr;
            }
            const std::int64_t size = std::min(sizeOf(file.get()), planned.from);
            return std::make_unique<BackwardFile>(
                std::move(file), 0, size, reading.folder.pathOf(reading.nameOf(planned.index)),
                request.problems);
        },
        [&](const LogRecord& record, Active& active) {
            active.earliestStart = active.source->lastStart();
            return !accepted(request, record) || take(record, active);
        });
}

} // namespace

void readNewestFirst(const ReadRequest& request, std::optional<std::size_t> count) {
    if (count && *count == 0) {
        return;
    }
    std::size_t left = count.value_or(0);
    if (request.target.log == nullptr) {
        const std::int64_t size = sizeOf(request.target.file);
        BackwardFile file(UniqueFd(::dup(request.target.file)), 0, std::max<std::int64_t>(size, 0),
                          request.target.filePath, request.problems);
        LogRecord record;
        while (file.next(record)) {
            if (accepted(request, record) && (!request.sink(record) || (count && --left == 0))) {
                return;
            }
        }
        return;
    }
    FolderReading reading(request);
    readBack(request, reading, [&](const LogRecord& record, Active&) {
        return request.sink(record) && !(count && --left == 0);
    });
}

void readLast(const ReadRequest& request, std::size_t count) {
    if (count == 0) {
        return;
    }
    if (request.target.log == nullptr) {
        // One file: the place of the first of the last records, then forward.
        const std::int64_t size = sizeOf(request.target.file);
        BackwardFile file(UniqueFd(::dup(request.target.file)), 0, std::max<std::int64_t>(size, 0),
                          request.target.filePath, request.problems);
        LogRecord record;
        std::size_t found = 0;
        std::int64_t from = -1;
        while (found < count && file.next(record)) {
            if (accepted(request, record)) {
                ++found;
                from = file.lastStart();
            }
        }
        if (from >= 0) {
            std::size_t left = count;
            readFileForward(request, from, &left);
        }
        return;
    }
    FolderReading reading(request);
    // Where the reading back stopped in each file it took records from.
    std::vector<Planned> places;
    UniqueFd liveSegment;
    std::size_t found = 0;
    readBack(request, reading, [&](const LogRecord&, Active& active) {
        auto place = std::find_if(places.begin(), places.end(),
                                  [&](const Planned& p) { return p.index == active.index; });
        if (place == places.end()) {
            places.push_back({0, active.index, 0});
            place = places.end() - 1;
        }
        place->from = active.earliestStart;
        if (active.index == reading.liveIndex() && !liveSegment) {
            const int moved = static_cast<BackwardLive*>(active.source.get())->movedTo();
            if (moved >= 0) {
                liveSegment.reset(::dup(moved));
            }
        }
        return ++found < count;
    });
    // The records found are those of the files from these places on.
    for (Planned& place : places) {
        std::optional<Millis> key;
        if (place.index == reading.liveIndex()) {
            key = firstKeyAt(liveSegment ? liveSegment.get() : reading.snapshot.live.get(),
                             place.from);
        } else {
            const UniqueFd file = reading.openSegment(place.index);
            key = file ? firstKeyAt(file.get(), place.from) : std::nullopt;
        }
        place.key = key.value_or(kEarliest);
    }
    std::size_t left = found;
    merge(
        places, false,
        [&](const Planned& planned) -> std::unique_ptr<Source> {
            if (planned.index == reading.liveIndex()) {
                return std::make_unique<ForwardLive>(
                    reading.folder, reading.known, reading.snapshot.live.get(),
                    reading.snapshot.identity, std::move(liveSegment), planned.from,
                    request.problems);
            }
            UniqueFd file = reading.openSegment(planned.index);
            if (!file) {
                return nullptr;
            }
            return std::make_unique<ForwardFile>(
                std::move(file), planned.from, reading.folder.pathOf(reading.nameOf(planned.index)),
                request.problems);
        },
        [&](const LogRecord& record, Active&) {
            if (!accepted(request, record)) {
                return true;
            }
            return request.sink(record) && --left > 0;
        });
}

namespace test_seam {
void beforeLiveBlock(BeforeLiveBlock hook) {
    beforeLiveBlockHook.store(hook);
}
} // namespace test_seam

} // namespace zuda::reading
