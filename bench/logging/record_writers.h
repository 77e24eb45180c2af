#pragma once

#include <memory>
#include <string>

namespace nimbal::bench {

// The writers that the benchmark sets against each other on one log file.
enum class WriterKind {
    // The process log's public call, as `nimbal log --count` makes it.
    Facade,
    // What a multi-process appender does: write(2) under flock(2) on the
    // file, with the size check of a segmentation under the lock.
    FlockPeer,
    // spdlog's basic_file_sink_mt, flushed after every record.
    Spdlog,
    // One write(2) per line and no lock: the physical floor.
    RawWrite,
};

const char* writerName(WriterKind kind);

// What one writing process writes through, opened in that process before
// the start. Every writer writes the facade's line, "writer W record N" of
// component LoadTest in sub-domain "writer", so that one check accounts for
// the records of all of them and the lines are of one length.
class RecordWriter {
public:
    virtual ~RecordWriter() = default;
    // Records 1 to `records` of writer `writer`, from the calling thread;
    // false at the first write that failed where the writer can tell.
    virtual bool writeRecords(long writer, long records) = 0;
};

// Null when the writer cannot write into `logPath`; the facade must find
// its log there (it is the console user's, under HOME).
std::unique_ptr<RecordWriter> openRecordWriter(WriterKind kind, const std::string& logPath);

} // namespace nimbal::bench
