#include "logging/writing/append_gate.h"

#include "logging/writing/binary_lock_hold.h"

#include <algorithm>
#include <cerrno>
#include <sys/file.h>
#include <thread>

namespace zuda::detail {
namespace {

using Clock = std::chrono::steady_clock;

// A holder keeps the gate for one write, or a segmenter for a comparison,
// a link and a truncate: polls start short and grow to a few milliseconds.
constexpr std::chrono::microseconds kFirstPause{20};
constexpr std::chrono::microseconds kLongestPause{2000};

int tryOnce(int fd, bool exclusive) {
    for (;;) {
        if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno == EWOULDBLOCK ? EAGAIN : errno;
        }
    }
}

} // namespace

int takeAppendGate(int fd, bool exclusive, std::chrono::milliseconds limit) {
    if (fd < 0) {
        return EBADF;
    }
    int error = tryOnce(fd, exclusive);
    const auto deadline = Clock::now() + limit;
    for (auto pause = kFirstPause; error == EAGAIN && Clock::now() < deadline;
         pause = std::min(pause * 2, kLongestPause)) {
        std::this_thread::sleep_for(pause);
        error = tryOnce(fd, exclusive);
    }
    return error;
}

void releaseAppendGate(int fd) {
    (void)::flock(fd, LOCK_UN);
}

bool appendGateUnsupported(int error) {
    return error != 0 && error != EAGAIN;
}

SharedAppendGateHold::SharedAppendGateHold(int fd, const void* key)
    : fd_(fd),
      error_(takePatiently(
          key, [fd](std::chrono::milliseconds limit) { return takeAppendGate(fd, false, limit); },
          patience::Kind::AppendGate)) {}

SharedAppendGateHold::~SharedAppendGateHold() {
    if (error_ == 0) {
        releaseAppendGate(fd_);
    }
}

} // namespace zuda::detail
