#include "nimbal/block_writer.h"

#include <cerrno>
#include <cstdio>
#include <utility>

namespace nimbal::tool {

BlockWriter::BlockWriter() : thread([this] { run(); }) {}

BlockWriter::~BlockWriter() {
    finish();
}

bool BlockWriter::hand(std::string& block) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return !hasWaiting || error != 0; });
    if (error != 0) {
        errno = error;
        return false;
    }
    waiting.swap(block);
    block.clear();
    hasWaiting = true;
    changed.notify_all();
    return true;
}

bool BlockWriter::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        ending = true;
    }
    changed.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
    if (error != 0) {
        errno = error;
        return false;
    }
    return true;
}

void BlockWriter::run() {
    std::string writing;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return hasWaiting || ending; });
            if (!hasWaiting) {
                return;
            }
            writing.swap(waiting);
            hasWaiting = false;
        }
        // The caller may fill and hand the next block while this one goes out.
        changed.notify_all();
        const bool written =
            std::fwrite(writing.data(), 1, writing.size(), stdout) == writing.size() &&
            std::ferror(stdout) == 0;
        const int failure = errno;
        writing.clear();
        if (!written) {
            std::lock_guard<std::mutex> lock(mutex);
            error = failure != 0 ? failure : EIO;
            changed.notify_all();
            return;
        }
    }
}

} // namespace nimbal::tool
