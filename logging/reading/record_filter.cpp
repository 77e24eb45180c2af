#include "logging/reading/record_filter.h"

#include <algorithm>

namespace zuda::reading {
namespace {

bool anyOf(const std::vector<std::string>& wanted, std::string_view value) {
    return wanted.empty() || std::find(wanted.begin(), wanted.end(), value) != wanted.end();
}

} // namespace

bool RecordFilter::accepts(const LogRecord& record) const {
    if (minimumLevel) {
        if (!record.wellFormed || record.levelNumber < *minimumLevel) {
            return false;
        }
    }
    if (!anyOf(components, record.component()) || !anyOf(sessions, record.session())) {
        return false;
    }
    if (since || until) {
        if (!record.sortTime || (since && *record.sortTime < *since) ||
            (until && *record.sortTime > *until)) {
            return false;
        }
    }
    return true;
}

} // namespace zuda::reading
