#include "record_writers.h"

#include <NimbalBridge/logger.h>
#include <NimbalBridge/zuda_log_target_default.h>

#include "platform/base/unique_fd.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace nimbal::bench {
namespace {

constexpr std::size_t kLineBuffer = 256;

// The facade's line, made the way a careful appender makes its own: the
// process and thread ids once, the date and time text once a second, the
// rest for every record.
class FacadeShapedLine {
public:
    FacadeShapedLine() : processId_(::getpid()), threadId_(::gettid()) {}

    // The line with its line feed, valid until the next call.
    std::string_view make(long writer, long record) {
        struct timeval now {};
        ::gettimeofday(&now, nullptr);
        if (now.tv_sec != second_) {
            struct tm local {};
            dateTime_[0] = '\0';
            if (::localtime_r(&now.tv_sec, &local) != nullptr) {
                std::strftime(dateTime_, sizeof dateTime_, "%x %X", &local);
            }
            second_ = now.tv_sec;
        }
        const int length = std::snprintf(
            line_, sizeof line_,
            "%s:%.3ld | [INFO] | %d | RXL | writer | LoadTest |  |  | %d | writer %ld record %ld\n",
            dateTime_, static_cast<long>(now.tv_usec / 1000), processId_, threadId_, writer,
            record);
        return {line_, length > 0 ? static_cast<std::size_t>(length) : 0};
    }

private:
    int processId_;
    int threadId_;
    time_t second_ = -1;
    char dateTime_[kLineBuffer] = "";
    char line_[kLineBuffer] = "";
};

bool writeLine(int fd, std::string_view line) {
    return ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

platform::UniqueFd openForAppend(const std::string& path) {
    return platform::UniqueFd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
}

class FacadeWriter : public RecordWriter {
public:
    FacadeWriter() : logger_(Logger::getInstance()) { logger_->setLogLevel(4, "writer", nullptr); }

    bool writeRecords(long writer, long records) override {
        for (long record = 1; record <= records; ++record) {
            logger_->logInfo("LoadTest", "writer %ld record %ld", writer, record);
        }
        // The facade tells nobody about a lost record; the count of the log
        // afterwards does.
        return true;
    }

    std::string logPath() const { return logger_->getLogFilePath(); }

private:
    Logger* logger_;
};

// The peers that write the facade's line themselves, one record at a time.
class DescriptorWriter : public RecordWriter {
public:
    explicit DescriptorWriter(platform::UniqueFd fd) : fd_(std::move(fd)) {}

    bool writeRecords(long writer, long records) override {
        FacadeShapedLine line;
        for (long record = 1; record <= records; ++record) {
            if (!put(line.make(writer, record))) {
                return false;
            }
        }
        return true;
    }

protected:
    virtual bool put(std::string_view text) = 0;

    int fd() const { return fd_.get(); }

private:
    platform::UniqueFd fd_;
};

class FlockPeer : public DescriptorWriter {
public:
    using DescriptorWriter::DescriptorWriter;

private:
    bool put(std::string_view text) override {
        if (::flock(fd(), LOCK_EX) != 0) {
            return false;
        }
        // The size a segmentation decides on, asked of the file under the
        // lock, as another process may have grown it. The peer has no
        // segmentation to run, so a run that reaches the threshold fails
        // instead of measuring something else; fewer records make it fit.
        struct stat status {};
        const bool written =
            ::fstat(fd(), &status) == 0 && !segmentDue(status) && writeLine(fd(), text);
        return ::flock(fd(), LOCK_UN) == 0 && written;
    }

    static bool segmentDue(const struct stat& status) {
        if (status.st_size < zuda::LogTargetDefault::kSegmentThreshold) {
            return false;
        }
        std::fprintf(stderr, "logging_bench: the log reached the segmentation threshold\n");
        return true;
    }
};

class SpdlogWriter : public RecordWriter {
public:
    explicit SpdlogWriter(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}

    bool writeRecords(long writer, long records) override {
        for (long record = 1; record <= records; ++record) {
            logger_->info("writer {} record {}", writer, record);
        }
        return true;
    }

private:
    std::shared_ptr<spdlog::logger> logger_;
};

class RawWriter : public DescriptorWriter {
public:
    using DescriptorWriter::DescriptorWriter;

private:
    bool put(std::string_view text) override { return writeLine(fd(), text); }
};

std::unique_ptr<RecordWriter> openFacade(const std::string& logPath) {
    auto facade = std::make_unique<FacadeWriter>();
    // A facade that found another home would write where nobody counts.
    if (facade->logPath() != logPath) {
        std::fprintf(stderr, "logging_bench: the facade writes %s, not %s\n",
                     facade->logPath().c_str(), logPath.c_str());
        return nullptr;
    }
    return facade;
}

std::unique_ptr<RecordWriter> openSpdlog(const std::string& logPath) {
    try {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(logPath);
        auto logger = std::make_shared<spdlog::logger>("bench", std::move(sink));
        logger->set_pattern(
            "%D %H:%M:%S:%e | [INFO] | %P | RXL | writer | LoadTest |  |  | %t | %v");
        logger->flush_on(spdlog::level::trace);
        return std::make_unique<SpdlogWriter>(std::move(logger));
    } catch (const spdlog::spdlog_ex& error) {
        std::fprintf(stderr, "logging_bench: spdlog: %s\n", error.what());
        return nullptr;
    }
}

template <typename Writer>
std::unique_ptr<RecordWriter> openDescriptorWriter(const std::string& path) {
    platform::UniqueFd fd = openForAppend(path);
    if (!fd) {
        return nullptr;
    }
    return std::make_unique<Writer>(std::move(fd));
}

} // namespace

const char* writerName(WriterKind kind) {
    switch (kind) {
    case WriterKind::Facade:
        return "Facade";
    case WriterKind::FlockPeer:
        return "FlockPeer";
    case WriterKind::Spdlog:
        return "SpdlogFlushEveryRecord";
    case WriterKind::RawWrite:
        return "RawWrite";
    }
    return "?";
}

std::unique_ptr<RecordWriter> openRecordWriter(WriterKind kind, const std::string& logPath) {
    switch (kind) {
    case WriterKind::Facade:
        return openFacade(logPath);
    case WriterKind::FlockPeer:
        return openDescriptorWriter<FlockPeer>(logPath);
    case WriterKind::Spdlog:
        return openSpdlog(logPath);
    case WriterKind::RawWrite:
        return openDescriptorWriter<RawWriter>(logPath);
    }
    return nullptr;
}

} // namespace nimbal::bench
