// What one record of the process log costs, next to what the same record
// costs through spdlog's file sink flushed after every record, and the
// physical floor of one write(2) per line. The ratios are what count: they
// hold on a noisy machine where the absolute figures do not.
#include "ratio_reporter.h"

#include <NimbalBridge/logger.h>

#include "bench_home.h"
#include "platform/unique_fd.h"

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kReference = "SpdlogFlushEveryRecord/real_time/threads:1";
constexpr int kProcesses = 4;
constexpr long kRecordsPerProcess = 5000;

Logger* preparedFacade() {
    Logger* logger = Logger::getInstance();
    logger->setLogLevel(4, "bench", nullptr);
    return logger;
}

void FacadeLogInfo(benchmark::State& state) {
    Logger* logger = preparedFacade();
    long record = 0;
    while (state.KeepRunning()) {
        logger->logInfo("Bench", "writer %d record %ld", state.thread_index(), ++record);
    }
    state.SetItemsProcessed(state.iterations());
}

void writeThroughFacade(Logger* logger, int writer) {
    for (long record = 1; record <= kRecordsPerProcess; ++record) {
        logger->logInfo("Bench", "writer %d record %ld", writer, record);
    }
}

// Each iteration forks the writers anew; the fork is a small part of the
// time of 5,000 records each.
void FacadeLogInfoProcesses(benchmark::State& state) {
    Logger* logger = preparedFacade();
    while (state.KeepRunning()) {
        const auto start = std::chrono::steady_clock::now();
        for (int writer = 0; writer < kProcesses; ++writer) {
            if (::fork() == 0) {
                writeThroughFacade(logger, writer);
                ::_exit(0);
            }
        }
        for (int writer = 0; writer < kProcesses; ++writer) {
            int status = 0;
            ::wait(&status);
        }
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(spent.count());
    }
    state.SetItemsProcessed(state.iterations() * kProcesses * kRecordsPerProcess);
}

std::shared_ptr<spdlog::logger> spdlogFileLogger() {
    static const auto logger = [] {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(nimbal::bench::benchHome() +
                                                                        "/spdlog.log");
        auto made = std::make_shared<spdlog::logger>("bench", sink);
        // The facade's line layout, so that both write lines of one length.
        made->set_pattern("%D %H:%M:%S:%e | [%l] | %P | RXL | bench | Bench |  |  | %t | %v");
        made->flush_on(spdlog::level::trace);
        return made;
    }();
    return logger;
}

void SpdlogFlushEveryRecord(benchmark::State& state) {
    const auto logger = spdlogFileLogger();
    long record = 0;
    while (state.KeepRunning()) {
        logger->info("writer {} record {}", state.thread_index(), ++record);
    }
    state.SetItemsProcessed(state.iterations());
}

void RawWriteLoop(benchmark::State& state) {
    const std::string line = "12/22/26 16:20:14:357 | [INFO] | 16244 | RXL | bench | Bench |  |  | "
                             "16244 | writer 0 record 123456\n";
    const nimbal::platform::UniqueFd fd(::open((nimbal::bench::benchHome() + "/raw.log").c_str(),
                                               O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    while (state.KeepRunning()) {
        benchmark::DoNotOptimize(::write(fd.get(), line.data(), line.size()));
    }
    state.SetItemsProcessed(state.iterations());
}

// Two System V semaphores taken and given back with undo around each write:
// what the two cross-process locks of a record cost at the least.
class PrivateSemaphore {
public:
    PrivateSemaphore() : id_(::semget(IPC_PRIVATE, 1, IPC_CREAT | 0600)) { step(1); }
    PrivateSemaphore(const PrivateSemaphore&) = delete;
    PrivateSemaphore& operator=(const PrivateSemaphore&) = delete;
    ~PrivateSemaphore() { ::semctl(id_, 0, IPC_RMID); }
    void step(short delta) {
        struct sembuf op {};
        op.sem_op = delta;
        op.sem_flg = SEM_UNDO;
        ::semop(id_, &op, 1);
    }

private:
    int id_;
};

void RawWriteUnderTwoSemaphores(benchmark::State& state) {
    const std::string line = "12/22/26 16:20:14:357 | [INFO] | 16244 | RXL | bench | Bench |  |  | "
                             "16244 | writer 0 record 123456\n";
    const nimbal::platform::UniqueFd fd(
        ::open((nimbal::bench::benchHome() + "/locked-raw.log").c_str(),
               O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    PrivateSemaphore flag;
    PrivateSemaphore lock;
    while (state.KeepRunning()) {
        flag.step(-1);
        lock.step(-1);
        benchmark::DoNotOptimize(::write(fd.get(), line.data(), line.size()));
        lock.step(1);
        flag.step(1);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(SpdlogFlushEveryRecord)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(FacadeLogInfo)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(FacadeLogInfoProcesses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RawWriteLoop)->UseRealTime();
BENCHMARK(RawWriteUnderTwoSemaphores)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv) ||
        !nimbal::bench::makeBenchHome("nimbal-bench-")) {
        return 1;
    }
    nimbal::bench::RatioReporter reporter(kReference);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(nimbal::bench::benchHome(), ignored);
    return 0;
}
