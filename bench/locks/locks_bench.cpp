// What one AcquireLock and releaseLock of each lock class costs, uncontended,
// next to the two usual cross-process locks of the platform measured in the
// same run: flock(2) on an open file (the reference) and a process-shared
// pthread mutex in shared memory. The ratios are what count: they hold on a
// noisy machine where the absolute figures do not.
#include "pair_ratio_reporter.h"

#include <NimbalBridge/orv_semaphore_lock.h>
#include <NimbalBridge/orv_system_level_deployment_lock.h>

#include "bench_home.h"
#include "platform/base/unique_fd.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <unistd.h>

namespace {

constexpr const char* kReference = "Flock";
// The deployment lock keys on "/tmp", fixed; an id whose low byte a real
// installation is unlikely to use, its set removed when the run ends.
constexpr int kDeploymentId = 0x3e7;
constexpr int kSemaphoreId = 0x2a;

void removeSetOf(const char* path, int projectId) {
    const key_t key = ::ftok(path, projectId);
    const int semId = key == static_cast<key_t>(-1) ? -1 : ::semget(key, 0, 0);
    if (semId >= 0) {
        ::semctl(semId, 0, IPC_RMID);
    }
}

// Each AcquireLock looks its set up anew, as the class does: releaseLock
// forgets it.
void DeploymentLock(benchmark::State& state) {
    ORVSystemLevelDeploymentLock lock(kDeploymentId);
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        if (!lock.AcquireLock() || !lock.releaseLock()) {
            state.SkipWithError("the deployment lock is held elsewhere");
            break;
        }
    }
}

void SemaphoreLock(benchmark::State& state) {
    ORVSemaphoreLock lock(kSemaphoreId, 1, LockTypeUserHome);
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        if (!lock.AcquireLock() || !lock.releaseLock()) {
            state.SkipWithError("the semaphore lock could not be taken");
            break;
        }
    }
}

void Flock(benchmark::State& state) {
    const std::string path = nimbal::bench::benchHome() + "/flock";
    const nimbal::platform::UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        if (::flock(file.get(), LOCK_EX) != 0 || ::flock(file.get(), LOCK_UN) != 0) {
            state.SkipWithError("flock failed");
            break;
        }
    }
}

// A mutex in memory that a fork would share, set up for use across processes.
class SharedMutex {
public:
    SharedMutex() {
        void* memory = ::mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            return;
        }
        mutex_ = static_cast<pthread_mutex_t*>(memory);
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
        pthread_mutex_init(mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~SharedMutex() {
        if (mutex_ != nullptr) {
            pthread_mutex_destroy(mutex_);
            ::munmap(mutex_, sizeof(pthread_mutex_t));
        }
    }
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    pthread_mutex_t* get() const { return mutex_; }

private:
    pthread_mutex_t* mutex_ = nullptr;
};

void ProcessSharedMutex(benchmark::State& state) {
    const SharedMutex shared;
    if (shared.get() == nullptr) {
        state.SkipWithError("no shared memory");
        return;
    }
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        pthread_mutex_lock(shared.get());
        pthread_mutex_unlock(shared.get());
    }
}

BENCHMARK(DeploymentLock);
BENCHMARK(SemaphoreLock);
BENCHMARK(Flock);
BENCHMARK(ProcessSharedMutex);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!nimbal::bench::makeBenchHome("nimbal-locks-bench-")) {
        return 1;
    }
    removeSetOf("/tmp", kDeploymentId);
    nimbal::bench::PairRatioReporter reporter(kReference);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    removeSetOf("/tmp", kDeploymentId);
    removeSetOf(nimbal::bench::benchHome().c_str(), kSemaphoreId);
    std::filesystem::remove_all(nimbal::bench::benchHome());
    return 0;
}
