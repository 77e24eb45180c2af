#pragma once

#include <NimbalBridge/export.h>

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace zuda {

// The log file as an append-only descriptor. Opening never follows a symbolic
// link and never leaks into child processes; each write hands the kernel one
// whole line so that lines of different processes cannot interleave.
class NIMBAL_EXPORT LogStream {
public:
    LogStream() = default;
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;
    ~LogStream();

    // Opens `path` for appending, creating it when missing. `created` tells
    // whether this very call made the file; such a file is readable and
    // writable by every user from the moment it appears at the path, and
    // `modeError` receives the errno when that mode could not be set (0
    // otherwise). A path that is a symbolic link, or anything but a regular
    // file, is refused.
    bool openForAppend(const std::string& path, bool& created, int* modeError = nullptr);
    // The same for the file `name` in the open folder `folder` (an O_PATH
    // descriptor will do), which the open never leaves: a link at `name` is
    // refused like any other.
    bool openForAppendIn(int folder, const std::string& name, bool& created,
                         int* modeError = nullptr);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // The open descriptor, -1 when closed: for the log's append gate.
    NIMBAL_HIDDEN int descriptor() const { return fd_; }
    // Writes all bytes with one write(2) where the kernel allows it. A write
    // that got only part of the bytes into the file takes that part back
    // out; false, with the reason in errno.
    bool writeAll(const char* data, std::size_t size);

private:
    void rollBack(std::size_t written);

    int fd_ = -1;
};

} // namespace zuda
