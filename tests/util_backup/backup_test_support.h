#pragma once

#include <string>
#include <vector>

namespace nimbal::test {

// The lines that the process log gained since the watch was made. Making the
// first watch turns the process log on at its most verbose.
class LogWatch {
public:
    LogWatch();

    // True when a new line at `level` ("INFO", "WARN", ...) from the
    // utilities carries exactly `message`.
    bool has(const std::string& level, const std::string& message) const;
    // True when such a line's message begins with `start`.
    bool hasStartingWith(const std::string& level, const std::string& start) const;
    std::string newText() const;

private:
    std::vector<std::string> newLines() const;
    std::string path_;
    std::size_t skipped_;
};

// A small memory file system mounted at a folder for the length of a test;
// root only. `mounted()` is false, with the reason in `error()`, when the
// system refused.
class ScratchMount {
public:
    explicit ScratchMount(const std::string& folder);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    bool makeReadOnly();

private:
    std::string folder_;
    bool mounted_ = false;
    std::string error_;
};

std::vector<std::string> entriesOf(const std::string& folder);
bool isSymlink(const std::string& path);
std::string linkText(const std::string& path);

} // namespace nimbal::test

// Skips the current test unless `mount` (a ScratchMount) took.
#define NIMBAL_REQUIRE_MOUNT(mount)                                                                \
    do {                                                                                           \
        if (!(mount).mounted()) {                                                                  \
            GTEST_SKIP() << "cannot mount a scratch file system: " << (mount).error();             \
        }                                                                                          \
    } while (false)
