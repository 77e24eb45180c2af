/*
 * Decides whether one assembled record passes a reader's filter, rejecting at the first condition
 * that fails; a default filter accepts every record.
 */
#include "logging/reading/record_filter.h"

#include <NimbalBridge/zuda_log_level.h>

#include <algorithm>

namespace zuda::reading {
namespace {

// An empty list sets no condition, so it matches even an empty value.
bool anyOf(const std::vector<std::string>& wanted, std::string_view value) {
    return wanted.empty() || std::find(wanted.begin(), wanted.end(), value) != wanted.end();
}

} // namespace

int priorityOfLevel(int level) {
    constexpr int kCritical = 2;
    constexpr int kError = 3;
    constexpr int kWarning = 4;
    constexpr int kInfo = 6;
    constexpr int kDebug = 7;
    // Tested from the highest threshold down, so a level between two named ones takes the lower
    // one's priority.
    if (level >= LEVEL_FATAL) {
        return kCritical;
    }
    if (level >= LEVEL_ERROR) {
        return kError;
    }
    if (level >= LEVEL_WARN) {
        return kWarning;
    }
    return level >= LEVEL_INFO ? kInfo : kDebug;
}

bool RecordFilter::accepts(const LogRecord& record) const {
    // A mask of 0x10 keeps only priority 4, which is LEVEL_WARN.
    if (priorities != kAllPriorities &&
        (!record.wellFormed || ((priorities >> priorityOfLevel(record.levelNumber)) & 1U) == 0)) {
        return false;
    }
    if (!anyOf(components, record.component()) || !anyOf(sessions, record.session())) {
        return false;
    }
    // Without bounds, a record lacking sortTime still passes.
    if (since || until) {
        if (!record.sortTime || (since && *record.sortTime < *since) ||
            (until && *record.sortTime > *until)) {
            return false;
        }
    }
    return !messageMatches || messageMatches(record.message());
}

} // namespace zuda::reading
