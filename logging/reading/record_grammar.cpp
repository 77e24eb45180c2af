#include "logging/reading/log_record.h"

#include "logging/line_format.h"

#include <NimbalBridge/zuda_log_level.h>
#include <NimbalBridge/zuda_log_target_default.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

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

// Where the next bar is from `from` on; the line's size when there is none.
// The fields before a message are short: eight bytes are looked at a time
// rather than calling memchr for each.
std::size_t findBar(std::string_view line, std::size_t from) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr std::uint64_t kBars = 0x7c7c7c7c7c7c7c7cULL;
    constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
    while (from + sizeof(std::uint64_t) <= line.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, line.data() + from, sizeof word);
        const std::uint64_t x = word ^ kBars;
        // The high bit of each byte that was a bar, and of no other.
        const std::uint64_t bars = ~(((x & kLow7) + kLow7) | x | kLow7);
        if (bars != 0) {
            return from + static_cast<std::size_t>(__builtin_ctzll(bars)) / 8;
        }
        from += sizeof word;
    }
#endif
    while (from < line.size() && line[from] != '|') {
        ++from;
    }
    return from;
}

// The pieces of a line between its separators, one at a time: a record line
// is read only as far as its message starts, whatever the message holds.
class Pieces {
public:
    explicit Pieces(std::string_view text) : line(text) {}

    // The next piece; false after the last.
    bool next(std::string_view& piece) {
        // The bar is rare in a line and spaces are not: look for bars.
        static_assert(detail::kFieldSeparator[0] == ' ' && detail::kFieldSeparator[1] == '|' &&
                      detail::kFieldSeparator[2] == ' ' && detail::kFieldSeparator[3] == '\0');
        if (ended) {
            return false;
        }
        std::size_t from = start;
        for (;;) {
            const std::size_t at = findBar(line, from);
            if (at == line.size()) {
                piece = line.substr(start);
                ended = true;
                return true;
            }
            from = at + 1;
            if (at == 0 || at + 1 >= line.size() || line[at - 1] != ' ' || line[at + 1] != ' ' ||
                at - 1 < start) {
                continue;
            }
            piece = line.substr(start, at - 1 - start);
            start = at + 2;
            return true;
        }
    }

private:
    std::string_view line;
    std::size_t start = 0;
    bool ended = false;
};

TextSpan spanOf(std::string_view line, std::string_view piece) {
    return {static_cast<std::uint32_t>(piece.data() - line.data()),
            static_cast<std::uint32_t>(piece.size())};
}

// The pieces around the thread id: the component's first and last, the two
// contexts, the thread id and the first piece of the message.
struct ThreadPlace {
    std::string_view componentFirst;
    std::string_view componentLast;
    std::string_view context1;
    std::string_view context2;
    std::string_view thread;
    std::string_view message;
};

// The thread id is the first non-empty number from its place on that has a
// piece after it; without one, an empty piece at its place (a writer
// without thread ids). False when there is neither.
bool findThread(Pieces& pieces, const std::array<std::string_view, kLeastFields>& head,
                ThreadPlace& place) {
    // The last four pieces up to the candidate, and the one after it.
    std::array<std::string_view, 4> window{head[kThreadField - 3], head[kThreadField - 2],
                                           head[kThreadField - 1], head[kThreadField]};
    std::string_view after = head[kThreadField + 1];
    for (;;) {
        const std::string_view candidate = window[3];
        if (!candidate.empty() && allDigits(candidate)) {
            place = {head[5], window[0], window[1], window[2], candidate, after};
            return true;
        }
        std::rotate(window.begin(), window.begin() + 1, window.end());
        window[3] = after;
        if (!pieces.next(after)) {
            break;
        }
    }
    if (!head[kThreadField].empty()) {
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
    std::array<std::string_view, kLeastFields> head;
    for (std::string_view& piece : head) {
        if (!pieces.next(piece)) {
            return false;
        }
    }
    std::string_view levelName;
    if (!timeShaped(head[0])) {
        return false;
    }
    const std::optional<int> level = levelShaped(head[1], levelName);
    ThreadPlace place;
    if (!level || !findThread(pieces, head, place)) {
        return false;
    }
    // A line is at most kLineBound long (file_lines.h), so its places fit.
    record.text.assign(line);
    record.timeSpan = spanOf(line, head[0]);
    record.levelSpan = spanOf(line, levelName);
    record.sessionSpan = spanOf(line, head[2]);
    record.domainSpan = spanOf(line, head[3]);
    record.subDomainSpan = spanOf(line, head[4]);
    // Separators inside the component stay in it, as they stand in the line.
    record.componentSpan = {spanOf(line, place.componentFirst).start,
                            static_cast<std::uint32_t>(place.componentLast.data() +
                                                       place.componentLast.size() -
                                                       place.componentFirst.data())};
    record.context1Span = spanOf(line, place.context1);
    record.context2Span = spanOf(line, place.context2);
    record.threadSpan = spanOf(line, place.thread);
    // The message is the rest of the line as it stands, separators and all.
    record.messageStart = spanOf(line, place.message).start;
    record.levelNumber = *level;
    record.time.reset();
    record.wellFormed = true;
    record.sortTime.reset();
    record.cutBytes = 0;
    return true;
}

} // namespace zuda::reading
