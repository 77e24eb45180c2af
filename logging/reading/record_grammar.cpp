#include "logging/reading/log_record.h"

#include "logging/line_format.h"

#include <NimbalBridge/zuda_log_level.h>
#include <NimbalBridge/zuda_log_target_default.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zuda::reading {
namespace {

constexpr std::array<Log_Level, 7> kLevels{LEVEL_TRACE, LEVEL_DEBUG, LEVEL_INFO, LEVEL_WARN,
                                           LEVEL_ERROR, LEVEL_FATAL, LEVEL_NONE};
// What the writer prints for a level outside the list.
constexpr int kOtherLevel = 0;

// Field positions of a line without separators in its texts.
constexpr std::size_t kThreadField = 8;
constexpr std::size_t kLeastFields = 10;

bool allDigits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The writer's time text ends in ":" and the milliseconds; whatever the
// locale made of the date and time before them, it holds no control bytes.
bool timeShaped(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == text.size() || colon == 0 ||
        !allDigits(text.substr(colon + 1))) {
        return false;
    }
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

std::optional<int> levelShaped(std::string_view text, std::string_view& name) {
    if (text.size() < 3 || text.front() != '[' || text.back() != ']') {
        return std::nullopt;
    }
    name = text.substr(1, text.size() - 2);
    return levelOfName(name);
}

// The bars among the 64 bytes of `line` from `at` on: bit i for a bar at
// at + i. The fields before a message are short: the bars of a block are
// found at once, eight bytes at a time, rather than by a search for each.
std::uint64_t barsOfBlock(std::string_view line, std::size_t at) {
    constexpr std::size_t kWord = sizeof(std::uint64_t);
    const std::size_t end = std::min(line.size(), at + 64);
    std::uint64_t bars = 0;
    std::size_t from = at;
#if defined(__SSE2__)
    constexpr std::size_t kVector = sizeof(__m128i);
    const __m128i bar = _mm_set1_epi8('|');
    for (; from + kVector <= end; from += kVector) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + from));
        const auto found =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, bar)));
        bars |= std::uint64_t{found} << (from - at);
    }
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr std::uint64_t kBars = 0x7c7c7c7c7c7c7c7cULL;
    constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
    // Gathers the high bit of each byte into the top byte, byte i to bit i.
    constexpr std::uint64_t kGather = 0x0102040810204080ULL;
    for (; from + kWord <= end; from += kWord) {
        std::uint64_t word = 0;
        std::memcpy(&word, line.data() + from, kWord);
        const std::uint64_t x = word ^ kBars;
        // The high bit of each byte that was a bar, and of no other.
        const std::uint64_t high = ~(((x & kLow7) + kLow7) | x | kLow7);
        bars |= (((high >> 7) * kGather) >> 56) << (from - at);
    }
#endif
    for (; from < end; ++from) {
        if (line[from] == '|') {
            bars |= std::uint64_t{1} << (from - at);
        }
    }
    return bars;
}

// A piece of a line: where it starts and how long it is. Left without
// initialisers, so that an array of them costs nothing to make: this runs
// for every line.
struct Piece {
    std::uint32_t start;
    std::uint32_t size;
};

// The pieces of a line between its separators, one at a time: a record line
// is read only as far as its message starts, whatever the message holds.
class Pieces {
public:
    explicit Pieces(std::string_view text) : line(text) {}

    // The next piece; false after the last.
    [[gnu::always_inline]] bool next(Piece& piece) {
        // The bar is rare in a line and spaces are not: look for bars.
        static_assert(detail::kFieldSeparator[0] == ' ' && detail::kFieldSeparator[1] == '|' &&
                      detail::kFieldSeparator[2] == ' ' && detail::kFieldSeparator[3] == '\0');
        if (ended) {
            return false;
        }
        for (;;) {
            const std::size_t at = nextBar();
            if (at == std::string_view::npos) {
                piece = {static_cast<std::uint32_t>(start),
                         static_cast<std::uint32_t>(line.size() - start)};
                ended = true;
                return true;
            }
            if (at == 0 || at + 1 >= line.size() || line[at - 1] != ' ' || line[at + 1] != ' ' ||
                at - 1 < start) {
                continue;
            }
            piece = {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(at - 1 - start)};
            start = at + 2;
            return true;
        }
    }

    std::string_view text(Piece piece) const { return line.substr(piece.start, piece.size); }

private:
    std::size_t nextBar() {
        while (bars == 0) {
            block = started ? block + 64 : 0;
            started = true;
            if (block >= line.size()) {
                return std::string_view::npos;
            }
            bars = barsOfBlock(line, block);
        }
        const std::size_t at = block + static_cast<std::size_t>(__builtin_ctzll(bars));
        bars &= bars - 1;
        return at;
    }

    std::string_view line;
    std::size_t start = 0;
    bool ended = false;
    // The bars not yet looked at in the block of 64 bytes from `block`.
    std::size_t block = 0;
    bool started = false;
    std::uint64_t bars = 0;
};

TextSpan spanOf(Piece piece) {
    return {piece.start, piece.size};
}

// The pieces around the thread id: the component's first and last, the two
// contexts, the thread id and the first piece of the message.
struct ThreadPlace {
    Piece componentFirst;
    Piece componentLast;
    Piece context1;
    Piece context2;
    Piece thread;
    Piece message;
};

using Head = std::array<Piece, kLeastFields>;

// The thread id is the first non-empty number from its place on that has a
// piece after it; without one, an empty piece at its place (a writer
// without thread ids). False when there is neither.
bool findThread(Pieces& pieces, const Head& head, ThreadPlace& place) {
    // The last four pieces up to the candidate, and the one after it.
    std::array<Piece, 4> window{head[kThreadField - 3], head[kThreadField - 2],
                                head[kThreadField - 1], head[kThreadField]};
    Piece after = head[kThreadField + 1];
    for (;;) {
        const Piece candidate = window[3];
        if (candidate.size != 0 && allDigits(pieces.text(candidate))) {
            place = {head[5], window[0], window[1], window[2], candidate, after};
            return true;
        }
        window = {window[1], window[2], window[3], after};
        if (!pieces.next(after)) {
            break;
        }
    }
    if (head[kThreadField].size != 0) {
        return false;
    }
    place = {head[5],
             head[5],
             head[kThreadField - 2],
             head[kThreadField - 1],
             head[kThreadField],
             head[kThreadField + 1]};
    return true;
}

struct LevelEntry {
    std::string_view name;
    int level = 0;
};

// The names the writer prints, looked up once: this runs for every line.
const std::array<LevelEntry, kLevels.size() + 1>& levelTable() {
    static const std::array<LevelEntry, kLevels.size() + 1> table = [] {
        std::array<LevelEntry, kLevels.size() + 1> entries{};
        for (std::size_t i = 0; i < kLevels.size(); ++i) {
            entries[i] = {LogTargetDefault::getLogLevelString(kLevels[i]),
                          static_cast<int>(kLevels[i])};
        }
        entries[kLevels.size()] = {
            LogTargetDefault::getLogLevelString(static_cast<Log_Level>(kOtherLevel)), kOtherLevel};
        return entries;
    }();
    return table;
}

} // namespace

std::optional<int> levelOfName(std::string_view name) {
    for (const LevelEntry& entry : levelTable()) {
        if (name == entry.name) {
            return entry.level;
        }
    }
    return std::nullopt;
}

bool parseRecordLine(std::string_view line, LogRecord& record) {
    Pieces pieces(line);
    Head head; // filled below, or the line is no record line
    for (Piece& piece : head) {
        if (!pieces.next(piece)) {
            return false;
        }
    }
    std::string_view levelName;
    if (!timeShaped(pieces.text(head[0]))) {
        return false;
    }
    const std::optional<int> level = levelShaped(pieces.text(head[1]), levelName);
    ThreadPlace place{};
    if (!level || !findThread(pieces, head, place)) {
        return false;
    }
    // A line is at most kLineBound long (file_lines.h), so its places fit.
    record.text.assign(line);
    record.timeSpan = spanOf(head[0]);
    record.levelSpan = {head[1].start + 1, head[1].size - 2};
    record.sessionSpan = spanOf(head[2]);
    record.domainSpan = spanOf(head[3]);
    record.subDomainSpan = spanOf(head[4]);
    // Separators inside the component stay in it, as they stand in the line.
    record.componentSpan = {place.componentFirst.start, place.componentLast.start +
                                                            place.componentLast.size -
                                                            place.componentFirst.start};
    record.context1Span = spanOf(place.context1);
    record.context2Span = spanOf(place.context2);
    record.threadSpan = spanOf(place.thread);
    // The message is the rest of the line as it stands, separators and all.
    record.messageStart = place.message.start;
    record.levelNumber = *level;
    record.time.reset();
    record.wellFormed = true;
    record.sortTime.reset();
    record.cutBytes = 0;
    return true;
}

} // namespace zuda::reading
