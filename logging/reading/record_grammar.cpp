#include "logging/reading/log_record.h"

#include "logging/line_format.h"

#include <NimbalBridge/zuda_log_level.h>
#include <NimbalBridge/zuda_log_target_default.h>

#include <array>
#include <cctype>
#include <cstring>
#include <vector>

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
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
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

// Where each field of the line starts and how long it is, split at every
// separator.
// The vector is kept from line to line: one allocation per line would cost
// more than the split.
const std::vector<std::string_view>& splitAtSeparators(std::string_view line) {
    thread_local std::vector<std::string_view> pieces;
    pieces.clear();
    // The bar is rare in a line and spaces are not: look for bars.
    static_assert(detail::kFieldSeparator[0] == ' ' && detail::kFieldSeparator[1] == '|' &&
                  detail::kFieldSeparator[2] == ' ' && detail::kFieldSeparator[3] == '\0');
    std::size_t start = 0;
    std::size_t from = 0;
    for (;;) {
        const void* bar =
            from < line.size() ? std::memchr(line.data() + from, '|', line.size() - from) : nullptr;
        if (bar == nullptr) {
            pieces.push_back(line.substr(start));
            return pieces;
        }
        const std::size_t at =
            static_cast<std::size_t>(static_cast<const char*>(bar) - line.data());
        from = at + 1;
        if (at == 0 || at + 1 >= line.size() || line[at - 1] != ' ' || line[at + 1] != ' ' ||
            at - 1 < start) {
            continue;
        }
        pieces.push_back(line.substr(start, at - 1 - start));
        start = at + 2;
        from = start;
    }
}

// The piece that holds the thread id: the first non-empty number from its
// place on; an empty piece at its place when no number follows (a writer
// without thread ids). Zero when there is neither.
std::size_t threadPiece(const std::vector<std::string_view>& pieces) {
    for (std::size_t i = kThreadField; i + 1 < pieces.size(); ++i) {
        if (!pieces[i].empty() && allDigits(pieces[i])) {
            return i;
        }
    }
    return pieces[kThreadField].empty() ? kThreadField : 0;
}

TextSpan spanOf(std::string_view line, std::string_view piece) {
    return {static_cast<std::uint32_t>(piece.data() - line.data()),
            static_cast<std::uint32_t>(piece.size())};
}

} // namespace

std::optional<int> levelOfName(std::string_view name) {
    for (const Log_Level level : kLevels) {
        if (name == LogTargetDefault::getLogLevelString(level)) {
            return static_cast<int>(level);
        }
    }
    if (name == LogTargetDefault::getLogLevelString(static_cast<Log_Level>(kOtherLevel))) {
        return kOtherLevel;
    }
    return std::nullopt;
}

bool parseRecordLine(std::string_view line, LogRecord& record) {
    const std::vector<std::string_view>& pieces = splitAtSeparators(line);
    std::string_view levelName;
    if (pieces.size() < kLeastFields || !timeShaped(pieces[0])) {
        return false;
    }
    const std::optional<int> level = levelShaped(pieces[1], levelName);
    if (!level) {
        return false;
    }
    const std::size_t thread = threadPiece(pieces);
    if (thread == 0) {
        return false;
    }
    // A line is at most kLineBound long (file_lines.h), so its places fit.
    record.text.assign(line);
    record.timeSpan = spanOf(line, pieces[0]);
    record.levelSpan = spanOf(line, levelName);
    record.sessionSpan = spanOf(line, pieces[2]);
    record.domainSpan = spanOf(line, pieces[3]);
    record.subDomainSpan = spanOf(line, pieces[4]);
    // Separators inside the component stay in it, as they stand in the line.
    const std::string_view lastOfComponent = pieces[thread - 3];
    record.componentSpan = {spanOf(line, pieces[5]).start,
                            static_cast<std::uint32_t>(lastOfComponent.data() +
                                                       lastOfComponent.size() - pieces[5].data())};
    record.context1Span = spanOf(line, pieces[thread - 2]);
    record.context2Span = spanOf(line, pieces[thread - 1]);
    record.threadSpan = spanOf(line, pieces[thread]);
    // The message is the rest of the line as it stands, separators and all.
    record.messageStart = spanOf(line, pieces[thread + 1]).start;
    record.levelNumber = *level;
    record.time.reset();
    record.wellFormed = true;
    record.sortTime.reset();
    record.cutBytes = 0;
    return true;
}

} // namespace zuda::reading
