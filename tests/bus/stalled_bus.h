#pragma once

#include "private_bus.h"

#include <chrono>
#include <cstddef>
#include <future>
#include <optional>
#include <string>
#include <utility>

namespace nimbal::test {

// A private bus paused for the scope: it has greeted its clients and then
// stops reading, so what they write piles up in the socket until it is full.
class PausedBus {
public:
    explicit PausedBus(PrivateBus& bus) : bus_(bus) { bus_.pause(); }
    ~PausedBus() { bus_.resume(); }
    PausedBus(const PausedBus&) = delete;
    PausedBus& operator=(const PausedBus&) = delete;

    void resume() { bus_.resume(); }

private:
    PrivateBus& bus_;
};

// A payload that no socket buffer holds (sd-bus asks for 8 MiB of send
// buffer, which the kernel doubles for root), and that the private bus still
// accepts as one message.
inline std::string stallingPayload() {
    constexpr std::size_t kSize = std::size_t{48} << 20U;
    return std::string(kSize, 'x');
}

// Far longer than any send may wait on a bus that stopped reading.
inline constexpr std::chrono::seconds kReturnBound{30};

// Runs `call` on a thread of its own and answers its result, or nothing when
// it did not return within kReturnBound. The bus is resumed then, so that a
// call stuck on it comes back and the test fails instead of hanging.
template <typename Call>
auto returnsInTime(PausedBus& paused, Call call) -> std::optional<decltype(call())> {
    auto pending = std::async(std::launch::async, std::move(call));
    if (pending.wait_for(kReturnBound) == std::future_status::ready) {
        return pending.get();
    }
    paused.resume();
    pending.wait();
    return std::nullopt;
}

} // namespace nimbal::test
