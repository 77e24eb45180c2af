#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace nimbal::tool {

// Writes blocks of output to standard output on a thread of its own, so that
// the copy into a pipe or a file runs beside the work that makes the next
// block. At most two blocks exist at once: the one being written and the one
// waiting; the caller fills a third only once it may hand it over.
//
// Standard output is the writer's alone while it lives: its errors show in
// ferror(stdout), as for any write the tool makes, and main() tells them.
class BlockWriter {
public:
    BlockWriter();
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Hands `block` over to be written after those before it, and gives back
    // an empty buffer to fill next; waits while the block before waits.
    // False once a write failed (nothing more is written), with errno set.
    bool hand(std::string& block);

    // Writes what was handed, then ends the thread; false, with errno set,
    // when a write failed.
    bool finish();

private:
    void run();

    std::mutex mutex;
    std::condition_variable changed;
    std::string waiting;
    bool hasWaiting = false;
    bool ending = false;
    int error = 0;
    std::thread thread;
};

} // namespace nimbal::tool
