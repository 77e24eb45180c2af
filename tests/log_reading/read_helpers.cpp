/*
 * Runs one of the three readings to its end and returns the records as a vector, so tests can
 * compare whole results. The sink and the problem callback append to vectors owned by this call
 * and by the caller, and the mode picks the reader that drives them. A folder that cannot be
 * opened gives an empty result.
 */
#include "read_helpers.h"

namespace nimbal::test {

std::vector<zuda::reading::LogRecord> readLog(const std::string& logPath, ReadMode mode,
                                              const zuda::reading::RecordFilter& filter,
                                              std::optional<std::size_t> count,
                                              std::vector<zuda::reading::ReadProblem>* problems) {
    std::vector<zuda::reading::LogRecord> records;
    const std::optional<zuda::reading::LogFolder> folder =
        zuda::reading::LogFolder::openPath(logPath);
    if (!folder) {
        return records;
    }
    zuda::reading::ReadRequest request;
    // The request keeps a pointer to the folder, so the local `folder` must stay alive until the
    // reading below returns.
    request.target.log = &*folder;
    request.filter = filter;
    request.sink = [&records](const zuda::reading::LogRecord& record) {
        records.push_back(record);
        return true;
    };
    request.problems = [problems](const zuda::reading::ReadProblem& problem) {
        if (problems != nullptr) {
            problems->push_back(problem);
        }
    };
    switch (mode) {
    case ReadMode::OldestFirst:
        zuda::reading::readOldestFirst(request);
        break;
    case ReadMode::NewestFirst:
        zuda::reading::readNewestFirst(request, count);
        break;
    case ReadMode::Last:
        // Without a count this asks for 0 records, whereas NewestFirst passes the empty count on
        // as it is.
        zuda::reading::readLast(request, count.value_or(0));
        break;
    }
    return records;
}

std::vector<std::string> segmentPaths(const std::string& logPath) {
    std::vector<std::string> paths;
    const std::optional<zuda::reading::LogFolder> folder =
        zuda::reading::LogFolder::openPath(logPath);
    if (folder) {
        for (const zuda::reading::Segment& segment : folder->segments()) {
            paths.push_back(folder->pathOf(folder->segmentName(segment)));
        }
    }
    return paths;
}

} // namespace nimbal::test
