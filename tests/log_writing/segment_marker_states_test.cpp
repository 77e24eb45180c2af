#include "support/files.h"
#include "support/test_environment.h"

#include "logging/files/files_in_folder.h"
#include "logging/files/log_rotation.h"
#include "platform/base/unique_fd.h"

#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

// The states that a segmentation cut short leaves beside the log, made by
// hand: what the random kills of the shared-log test reach rarely or never.

namespace nimbal::test {
namespace {

using platform::UniqueFd;

constexpr const char* kLog = "Tamis.log";

// Content of `size` bytes that shows where each byte came from.
std::string logBytes(std::size_t size, char salt) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        content[i] = static_cast<char>(salt + i % 23);
    }
    return content;
}

// A hidden copy that got its segment's name: the log's bytes from `from`
// on are said to be `bytes`.
struct Marker {
    std::int64_t from;
    std::string bytes;
};

// A fresh folder holding the log `log`, open for the calls under test.
struct LogFolder {
    explicit LogFolder(const std::string& log) : path(freshFolder("segment-markers")) {
        writeFile(path + "/" + kLog, log);
        fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        in = UniqueFd(::open((path + "/" + kLog).c_str(), O_RDONLY | O_CLOEXEC));
    }

    // A hidden copy holding `marker`'s bytes, with a segment's name as its
    // second link.
    void add(const Marker& marker, int number) const {
        const std::string hidden = path + "/." + kLog + ".segment-" + std::to_string(marker.from) +
                                   "-Ab12C" + std::to_string(number);
        writeFile(hidden, marker.bytes);
        ASSERT_EQ(::link(hidden.c_str(), (path + "/segment " + std::to_string(number)).c_str()), 0);
    }

    std::string path;
    UniqueFd fd;
    UniqueFd in;
};

TEST(SegmentMarkerStates, TheNewestMarkerCountsOnlyWhileTheLogHoldsItsBytes) {
    const std::string log = logBytes(120, 'a');
    std::string stale = log.substr(0, 60);
    stale.back() = '\n';
    struct Case {
        const char* name;
        std::vector<Marker> markers;
        std::int64_t segmented;
    };
    const Case cases[] = {
        // Cut short after naming the segment, before the log grew again.
        {"a marker ending exactly at the log's end", {{0, log}}, 120},
        // Cut short after emptying the log; new records have filled it since.
        {"a stale marker whose last byte differs from the log", {{0, stale}}, 0},
        // Two segmentations cut short in a row: the second copied on from
        // where the first one's segment ended.
        {"a marker that starts past 0", {{0, log.substr(0, 40)}, {40, log.substr(40, 60)}}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LogFolder state(log);
        ASSERT_TRUE(state.fd && state.in);
        for (std::size_t i = 0; i < c.markers.size(); ++i) {
            state.add(c.markers[i], static_cast<int>(i));
        }
        std::vector<std::string> pending;
        EXPECT_EQ(zuda::detail::bytesAlreadySegmented(state.fd.get(), kLog, state.in.get(),
                                                      static_cast<std::int64_t>(log.size()),
                                                      pending),
                  c.segmented);
        // Markers that still count wait for the log to be emptied; the others
        // are gone already.
        EXPECT_EQ(pending.size(), c.segmented > 0 ? c.markers.size() : 0U);
    }
}

// Something at the name the hidden copy would get is never written into, nor
// made a segment: the copy gives up.
TEST(SegmentMarkerStates, AFileAtTheCopysNameIsLeftAlone) {
    const LogFolder state(logBytes(120, 'a'));
    ASSERT_TRUE(state.fd && state.in);
    const std::string planted = state.path + "/." + kLog + ".segment-0-Ab12Cd";
    writeFile(planted, "planted by the folder's owner\n");
    zuda::detail::test_seam::pretendUniqueSuffix("Ab12Cd");
    std::string pending;
    const bool copied = zuda::detail::copyIntoSegment(state.fd.get(), kLog, state.in.get(), 0, 120,
                                                      "Tamis segment.log", pending);
    zuda::detail::test_seam::stopPretendingUniqueSuffix();
    EXPECT_FALSE(copied);
    EXPECT_EQ(readFile(planted), "planted by the folder's owner\n");
    EXPECT_FALSE(exists(state.path + "/Tamis segment.log"));
}

} // namespace
} // namespace nimbal::test
