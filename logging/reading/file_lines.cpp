/*
 * Hands out the lines of a file as views into a block buffer, forward from an offset or backward
 * from an end. In both readers the caller alternates buffered, which takes lines from memory, with
 * readMore, which adds one block when buffered has no more; dropLast undoes that block before
 * lines are taken from it. A line past kLineBound is reduced to its head and a count, so the
 * buffer does not grow with it. Reads go through pread with offsets kept here, so the descriptor's
 * own position plays no part.
 */
#include "logging/reading/file_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zuda::reading {
namespace {

constexpr std::size_t kFirstLineBound = 4096;

// pread until `size` bytes or the end of the file; -1 on an error.
ssize_t readFully(int fd, char* into, std::size_t size, std::int64_t at) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t step = ::pread(fd, into + got, size - got,
                                     static_cast<off_t>(at + static_cast<std::int64_t>(got)));
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step < 0) {
            return -1;
        }
        if (step == 0) {
            break;
        }
        got += static_cast<std::size_t>(step);
    }
    return static_cast<ssize_t>(got);
}

} // namespace

bool readAt(int fd, std::int64_t at, std::size_t size, std::string& bytes) {
    bytes.resize(size);
    const ssize_t got = readFully(fd, bytes.data(), size, at);
    // After an error or at the end of the file the string shrinks to what was really read, so no
    // filler bytes from the resize above are left.
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return got >= 0;
}

std::int64_t sizeOf(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}

std::string firstLineOf(int fd) {
    std::string bytes;
    // The result is not looked at: a failed read leaves the string empty, the same as an empty
    // file.
    readAt(fd, 0, kFirstLineBound, bytes);
    const std::size_t feed = bytes.find('\n');
    if (feed != std::string::npos) {
        bytes.resize(feed + 1);
    }
    return bytes;
}

// ForwardLines

void ForwardLines::setFile(int fd, std::int64_t offset) {
    // The buffer, start_ and the state of a long line are left alone, so a line begun in the old
    // file is finished from the new one.
    fd_ = fd;
    offset_ = offset;
    error_ = 0;
    lastGot_ = 0;
}

void ForwardLines::clear() {
    buffer_.clear();
    start_ = 0;
    lastSize_ = 0;
    lastGot_ = 0;
    skipping_ = false;
    head_.clear();
    skipped_ = 0;
}

bool ForwardLines::buffered(Line& line) {
    const char* base = buffer_.data() + start_;
    const std::size_t left = buffer_.size() - start_;
    const std::size_t length = std::string_view(base, left).find('\n');
    if (length != std::string_view::npos) {
        // The head was saved by an earlier call and skipped_ counts what followed it. For a line
        // of 200,000 bytes, the first block of 131,072 leaves skipped_ at 65,536; the feed then
        // comes after 68,928 more, so cut is 134,464.
        if (skipping_) {
            line.text = head_;
            line.cut = skipped_ + length;
            skipping_ = false;
            skipped_ = 0;
        } else if (length > kLineBound) {
            line.text = std::string_view(base, kLineBound);
            line.cut = length - kLineBound;
        } else {
            line.text = std::string_view(base, length);
            line.cut = 0;
        }
        // The text handed out points into buffer_ or head_, so it must be used before the next
        // call that changes them.
        start_ += length + 1;
        return true;
    }
    // No line feed is left in the buffer. Marking the bytes of a long line as taken lets readMore
    // erase them, so at most kLineBound bytes are carried over to the next block.
    if (skipping_) {
        skipped_ += left;
        start_ = buffer_.size();
    } else if (left > kLineBound) {
        head_.assign(base, kLineBound);
        skipped_ = left - kLineBound;
        skipping_ = true;
        start_ = buffer_.size();
    }
    return false;
}

ReadStep ForwardLines::readMore() {
    // Lines handed out are erased here, and the unfinished line moves to the front. This ends the
    // views taken from the buffer before.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    lastSize_ = buffer_.size();
    // Grown without filling: only what pread writes is used.
    if (buffer_.capacity() < lastSize_ + kReadBlock) {
        buffer_.reserve(kLineBound + kReadBlock);
    }
    buffer_.resize(lastSize_ + kReadBlock);
    ssize_t got = 0;
    do {
        got = ::pread(fd_, buffer_.data() + lastSize_, kReadBlock, static_cast<off_t>(offset_));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        error_ = errno;
        buffer_.resize(lastSize_);
        lastGot_ = 0;
        return ReadStep::Failed;
    }
    buffer_.resize(lastSize_ + static_cast<std::size_t>(got));
    offset_ += got;
    lastGot_ = got;
    // End is not final: offset_ has not moved, so a later call picks up bytes appended since.
    return got > 0 ? ReadStep::Got : ReadStep::End;
}

// Right only directly after readMore, while start_ is still 0 and no line was taken from the
// block. Clearing lastGot_ keeps a second call from moving offset_ back again.
void ForwardLines::dropLast() {
    buffer_.resize(lastSize_);
    offset_ -= lastGot_;
    lastGot_ = 0;
}

// Meant for when buffered has returned false and readMore has reported End; called earlier, it
// would hand out a line that is not finished.
bool ForwardLines::tail(Line& line) {
    const std::size_t left = buffer_.size() - start_;
    if (skipping_) {
        line.text = head_;
        line.cut = skipped_ + left;
        skipping_ = false;
        skipped_ = 0;
        start_ = buffer_.size();
        return true;
    }
    if (left == 0) {
        return false;
    }
    // A copy, so that this text outlives a later readMore or clear, which change buffer_.
    tailCopy_.assign(buffer_.data() + start_, std::min(left, kLineBound));
    line.text = tailCopy_;
    line.cut = left > kLineBound ? left - kLineBound : 0;
    start_ = buffer_.size();
    return true;
}

// BackwardLines

void BackwardLines::start(int fd, std::int64_t begin, std::int64_t end) {
    fd_ = fd;
    begin_ = begin;
    end_ = end;
    // An empty buffer placed at the end: the first call of buffered finds nothing, and readMore
    // then fills downward from here.
    bufStart_ = end;
    buffer_.clear();
    lineEnd_ = end;
    first_ = true;
    done_ = begin >= end;
    lastGot_ = 0;
    skipping_ = false;
    error_ = 0;
}

bool BackwardLines::buffered(Line& line) {
    for (;;) {
        if (done_) {
            return false;
        }
        // The bytes not yet handed out are [bufStart_, lineEnd_). A line found by its feed starts
        // past bufStart_, so lineEnd_ does not fall below bufStart_ and the difference cannot
        // wrap.
        const std::size_t available = static_cast<std::size_t>(lineEnd_ - bufStart_);
        const char* base = buffer_.data();
        const void* feed = available == 0 ? nullptr : ::memrchr(base, '\n', available);
        std::int64_t lineStart = 0;
        if (feed != nullptr) {
            const std::int64_t at = bufStart_ + (static_cast<const char*>(feed) - base);
            lineStart = at + 1;
            // For "a\nb\n" with end_ 4, the feed at 3 is passed over and "b" comes first, from 2
            // to 3. A file of just "\n" still gives one empty line, as first_ is false by the
            // second turn.
            if (first_ && at == end_ - 1 && !skipping_) {
                // The line feed that ends the file ends its last line; no
                // empty line follows it.
                first_ = false;
                lineEnd_ = at;
                continue;
            }
        } else if (bufStart_ == begin_) {
            lineStart = begin_;
            if (first_ && lineEnd_ == lineStart && !skipping_) {
                done_ = true;
                return false;
            }
        } else {
            if (skipping_ || available > kLineBound) {
                // Only where the long line starts is wanted; its head is
                // read again from there.
                if (!skipping_) {
                    skipping_ = true;
                    skipEnd_ = lineEnd_;
                }
                // Dropping the bytes bounds the memory, and lineEnd_ moves down with them so that
                // the next search covers the new block alone. skipEnd_ keeps the real end for the
                // length.
                buffer_.clear();
                lineEnd_ = bufStart_;
            }
            return false;
        }
        first_ = false;
        const std::int64_t lineEnd = skipping_ ? skipEnd_ : lineEnd_;
        const std::uint64_t length = static_cast<std::uint64_t>(lineEnd - lineStart);
        line.start = lineStart;
        line.cut = length > kLineBound ? length - kLineBound : 0;
        if (skipping_ || (lineStart < bufStart_)) {
            readAt(fd_, lineStart, std::min<std::uint64_t>(length, kLineBound), head_);
            line.text = head_;
            skipping_ = false;
        } else {
            line.text = std::string_view(base + (lineStart - bufStart_),
                                         std::min<std::uint64_t>(length, kLineBound));
        }
        // This is the offset of the line feed before the line, which is the end of the previous
        // one. At begin_ it would lie outside the range, but done_ then stops its use.
        lineEnd_ = lineStart - 1;
        if (lineStart == begin_) {
            done_ = true;
        }
        return true;
    }
}

ReadStep BackwardLines::readMore() {
    if (done_ || bufStart_ <= begin_) {
        lastGot_ = 0;
        return ReadStep::End;
    }
    // What lies past the next line's end was handed out already.
    buffer_.resize(static_cast<std::size_t>(std::max<std::int64_t>(lineEnd_ - bufStart_, 0)));
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(kReadBlock, bufStart_ - begin_));
    // The new block goes in front of the unfinished line, whose start may lie in it. bufStart_
    // falls by the same amount, so offsets and buffer positions keep matching.
    buffer_.insert(0, want, '\0');
    bufStart_ -= static_cast<std::int64_t>(want);
    lastGot_ = static_cast<std::int64_t>(want);
    const ssize_t got = readFully(fd_, buffer_.data(), want, bufStart_);
    if (got < 0 || static_cast<std::size_t>(got) < want) {
        // A file that got shorter under the reader: for the live log the
        // caller finds the cut, for any other it is a failure.
        error_ = got < 0 ? errno : ESTALE;
        // The block stays in the buffer with bufStart_ already lowered; dropLast takes both back
        // and clears the error.
        return ReadStep::Failed;
    }
    return ReadStep::Got;
}

// readMore leaves lineEnd_ as it was, so removing the block from the front and raising bufStart_
// restores the state before it.
void BackwardLines::dropLast() {
    buffer_.erase(0, static_cast<std::size_t>(lastGot_));
    bufStart_ += lastGot_;
    lastGot_ = 0;
    error_ = 0;
}

} // namespace zuda::reading
