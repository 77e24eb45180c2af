#pragma once

#include "support/processes.h"

#include <string>
#include <vector>

namespace nimbal::test {

// Moves this test process into a mount namespace of its own, with no
// propagation back, so that what a test mounts is seen by nobody else and
// goes away with the process even when the test dies. Root only; false,
// with the reason in `why`, when the system refuses.
bool enterPrivateMountNamespace(std::string& why);

// A file system mounted at a folder for the length of a test. `mounted()`
// is false, with the reason in `error()`, when the system refused.
class TestMount {
public:
    // A small tmpfs.
    static TestMount memory(const std::string& target);
    // `source` mounted again at `target`.
    static TestMount bind(const std::string& source, const std::string& target);
    // A file-system image of `type` through a loop device.
    static TestMount image(const std::string& imageFile, const std::string& type,
                           const std::string& target);

    TestMount(TestMount&& other) noexcept;
    TestMount& operator=(TestMount&&) = delete;
    TestMount(const TestMount&) = delete;
    ~TestMount();

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    TestMount() = default;
    std::string target_;
    bool mounted_ = false;
    std::string error_;
};

// Makes a file-system image of `sizeMiB` with `mkfsCommand` (for example
// {"mkfs.vfat", "-n", "LABEL"}, found with systemProgram; the image path is
// appended). False, with the
// reason, when the tool is missing or fails.
bool makeImage(const std::string& imageFile, int sizeMiB,
               const std::vector<std::string>& mkfsCommand, std::string& why);

} // namespace nimbal::test

// Skips the current test unless it runs as root in a mount namespace of its
// own.
#define NIMBAL_REQUIRE_PRIVATE_MOUNTS()                                                            \
    do {                                                                                           \
        std::string why_;                                                                          \
        if (!::nimbal::test::enterPrivateMountNamespace(why_)) {                                   \
            GTEST_SKIP() << why_;                                                                  \
        }                                                                                          \
    } while (false)

// Skips the current test unless `mount` (a TestMount) took.
#define NIMBAL_REQUIRE_TEST_MOUNT(mount)                                                           \
    do {                                                                                           \
        if (!(mount).mounted()) {                                                                  \
            GTEST_SKIP() << "the system refused the mount: " << (mount).error();                   \
        }                                                                                          \
    } while (false)
