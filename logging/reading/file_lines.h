#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zuda::reading {

// The longest line kept whole; the rest of a longer one is left out and
// counted (the writer never writes a line of more than 1,022 bytes).
inline constexpr std::size_t kLineBound = 64 * 1024;

// How much is read at once.
inline constexpr std::size_t kReadBlock = 128 * 1024;

// A line without its line feed, and how many of its bytes were left out
// after the first kLineBound.
struct Line {
    std::string_view text;
    std::uint64_t cut = 0;
    // Where it starts in its file (BackwardLines only).
    std::int64_t start = 0;
};

enum class ReadStep { Got, End, Failed };

// The lines of a file read forward in blocks from an offset. Memory: about
// one block and two line bounds, whatever the file holds. The reading is
// driven from outside, so that a caller can check each block before its
// lines are taken (the live log, see log_reader.cpp):
//
//     while (!lines.buffered(line)) { if (lines.readMore() != Got) ...; }
class ForwardLines {
public:
    // Reads `fd` from `offset` on. What is buffered of a line stays: the
    // same bytes go on in the new file at that offset.
    void setFile(int fd, std::int64_t offset);
    void clear();

    // The next complete line in what was read; false when more must be read.
    bool buffered(Line& line);
    // Reads one more block.
    ReadStep readMore();
    // Forgets the block readMore just read (it was found to be stale).
    void dropLast();
    // At the end of the file: what follows the last line feed, as a line.
    bool tail(Line& line);

    // The offset in the file up to which it was read.
    std::int64_t offset() const { return offset_; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    std::int64_t offset_ = 0;
    std::string buffer_;
    std::size_t start_ = 0;
    std::size_t lastSize_ = 0;
    std::int64_t lastGot_ = 0;
    // A line longer than the bound: its head, and how much of it was left out.
    bool skipping_ = false;
    std::string head_;
    std::uint64_t skipped_ = 0;
    std::string tailCopy_;
    int error_ = 0;
};

// The lines of the bytes [begin, end) of a file, last line first, read in
// blocks from the end back; memory as for ForwardLines.
class BackwardLines {
public:
    void start(int fd, std::int64_t begin, std::int64_t end);
    // Goes on in another file that holds the same bytes at the same offsets.
    void setFile(int fd) { fd_ = fd; }

    bool buffered(Line& line);
    ReadStep readMore();
    void dropLast();
    // Whether every line was handed out.
    bool done() const { return done_; }

    // The lowest offset read so far, and the highest that must still be there.
    std::int64_t lowest() const { return bufStart_; }
    std::int64_t end() const { return end_; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    std::int64_t begin_ = 0;
    std::int64_t end_ = 0;
    // The buffer holds the bytes [bufStart_, bufStart_ + buffer_.size()).
    std::int64_t bufStart_ = 0;
    std::string buffer_;
    // The next line handed out ends here (at its line feed, or at end_).
    std::int64_t lineEnd_ = 0;
    bool first_ = true;
    bool done_ = false;
    std::int64_t skipEnd_ = 0;
    std::int64_t lastGot_ = 0;
    // Looking for the start of a line longer than the bound.
    bool skipping_ = false;
    std::string head_;
    int error_ = 0;
};

// Reads up to `size` bytes at `at`; fewer at the end of the file.
bool readAt(int fd, std::int64_t at, std::size_t size, std::string& bytes);

// The size of the open file, -1 when it cannot be told.
std::int64_t sizeOf(int fd);

// The file's first line with its line feed (at most 4 KiB of it): what tells
// one filling of the live log from the next, as each begins with a line
// that carries its time to the millisecond, process and thread.
std::string firstLineOf(int fd);

} // namespace zuda::reading
