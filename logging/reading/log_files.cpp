/*
 * Finds the segments of a log by listing its folder and parsing the time out of each name, then
 * puts them in order. segmentsOf does the listing and sorts by the time in the name;
 * segmentsAsMade sorts that result again by modification time, and logFilesInOrder takes its paths
 * and adds the log. The folder is read afresh on each call, and one that cannot be opened gives no
 * segments rather than an error.
 */
#include "logging/reading/log_files.h"

#include "logging/line_format.h"

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <utility>

namespace zuda::reading {
namespace {

struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "Tamis.log" as "Tamis" and ".log" (no extension: the whole name and "").
std::pair<std::string_view, std::string_view> stemAndExtension(std::string_view logName) {
    const std::size_t dot = logName.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {logName, {}};
    }
    return {logName.substr(0, dot), logName.substr(dot)};
}

} // namespace

std::optional<std::int64_t> segmentStamp(std::string_view name, std::string_view logName) {
    const auto [stem, extension] = stemAndExtension(logName);
    // The length test comes first because it keeps the index and the substr calls after it in
    // range. For "Tamis.log" a name needs more than 5 + 1 + 4 characters; one of 29 characters
    // leaves 19 for the time.
    if (name.size() <= stem.size() + 1 + extension.size() || name.substr(0, stem.size()) != stem ||
        name[stem.size()] != ' ' || name.substr(name.size() - extension.size()) != extension) {
        return std::nullopt;
    }
    const std::string stampText(
        name.substr(stem.size() + 1, name.size() - stem.size() - 1 - extension.size()));
    struct tm local {};
    const char* end = ::strptime(stampText.c_str(), detail::kSegmentStampFormat, &local);
    // The whole text must be consumed, so a name with anything after the time is no segment.
    if (end == nullptr || *end != '\0') {
        return std::nullopt;
    }
    // Lets mktime work out whether daylight saving applied; the zero from the initialisation would
    // claim standard time and could shift summer stamps by an hour.
    local.tm_isdst = -1;
    const time_t stamp = std::mktime(&local);
    if (stamp == static_cast<time_t>(-1)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(stamp);
}

std::vector<SegmentFile> segmentsOf(const std::string& logPath) {
    std::vector<SegmentFile> segments;
    const std::string folder = folderOf(logPath);
    const std::string logName = nameOf(logPath);
    const std::unique_ptr<DIR, FolderCloser> listing(::opendir(folder.c_str()));
    if (!listing) {
        return segments;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        const std::optional<std::int64_t> stamp = segmentStamp(name, logName);
        struct stat status {};
        // A segment removed between the listing and this call is left out.
        if (stamp && ::fstatat(::dirfd(listing.get()), name.c_str(), &status, 0) == 0) {
            const std::int64_t written =
                static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                status.st_mtim.tv_nsec;
            std::string path = folder;
            path += '/';
            path += name;
            segments.push_back({std::move(path), name, *stamp, written});
        }
    }
    std::sort(segments.begin(), segments.end(), [](const SegmentFile& a, const SegmentFile& b) {
        // readdir promises no order, so the name settles equal stamps and keeps the result
        // repeatable.
        return a.stamp != b.stamp ? a.stamp < b.stamp : a.name < b.name;
    });
    return segments;
}

std::vector<SegmentFile> segmentsAsMade(const std::string& logPath) {
    std::vector<SegmentFile> segments = segmentsOf(logPath);
    // Stable, so segments with equal write times keep their order by the time in the name.
    std::stable_sort(
        segments.begin(), segments.end(),
        [](const SegmentFile& a, const SegmentFile& b) { return a.written < b.written; });
    return segments;
}

std::vector<std::string> logFilesInOrder(const std::string& logPath) {
    std::vector<std::string> files;
    for (const SegmentFile& segment : segmentsOf(logPath)) {
        files.push_back(segment.path);
    }
    // Added whether or not it exists, so a reader has to cope with its absence.
    files.push_back(logPath);
    return files;
}

} // namespace zuda::reading
