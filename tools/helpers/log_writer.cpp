// Writes numbered records through the process log, for tests that need many
// real processes on one log file.
//
//   nimbal_log_writer WRITER COUNT [--segment-every-write]
//
// Each record's message is "writer WRITER record N". With
// --segment-every-write the framework clock moves an hour ahead before each
// record, so the size check of the log runs before every write.
#include <NimbalBridge/logger.h>

#include "logging/clock.h"
#include "platform/user_ids.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: nimbal_log_writer WRITER COUNT [--segment-every-write]\n");
        return 2;
    }
    const long writer = std::strtol(argv[1], nullptr, 10);
    const long count = std::strtol(argv[2], nullptr, 10);
    const bool segmentEveryWrite = argc > 3 && std::strcmp(argv[3], "--segment-every-write") == 0;
    // A test process: the console user is whoever runs the writer.
    nimbal::platform::test_seam::pretendConsoleUser(nimbal::platform::effectiveUserId());
    Logger* logger = Logger::getInstance();
    logger->setLogLevel(4, "writer", nullptr);
    for (long record = 1; record <= count; ++record) {
        if (segmentEveryWrite) {
            zuda::detail::test_seam::shiftClock(3600);
        }
        logger->logInfo("LoadTest", "writer %ld record %ld", writer, record);
    }
    return 0;
}
