#include "locks/binary_token_take.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace nimbal::locks {
namespace {

// A process attaches to two log locks; room for a few more sets is plenty.
constexpr std::size_t kRoom = 8;
constexpr int kEmpty = 0;

// Each slot holds a refused set's identifier plus one, so that the zeros of
// static storage read as empty.
std::array<std::atomic<int>, kRoom> refusedSets;
std::atomic<int> refusedCount{0};

std::atomic<int>* slotOf(int semId) {
    const auto found =
        std::find_if(refusedSets.begin(), refusedSets.end(),
                     [semId](const std::atomic<int>& set) { return set.load() == semId + 1; });
    return found == refusedSets.end() ? nullptr : &*found;
}

} // namespace

int refusalOf(int semId) {
    if (refusedCount.load(std::memory_order_relaxed) == 0) {
        return 0;
    }
    std::atomic<int>* const slot = slotOf(semId);
    if (slot == nullptr) {
        return 0;
    }
    const platform::Status fault = platform::checkSemaphoreSet(semId, platform::kBinaryLockShape);
    if (!fault.ok() && !fault.setVanished()) {
        return fault.error;
    }
    int expected = semId + 1;
    if (slot->compare_exchange_strong(expected, kEmpty)) {
        refusedCount.fetch_sub(1);
    }
    return 0;
}

void refuse(int semId) {
    if (slotOf(semId) != nullptr) {
        return;
    }
    for (auto& set : refusedSets) {
        int expected = kEmpty;
        if (set.compare_exchange_strong(expected, semId + 1)) {
            refusedCount.fetch_add(1);
            return;
        }
    }
}

} // namespace nimbal::locks
