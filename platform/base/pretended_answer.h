#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace nimbal::platform {

// The answer a test seam makes a platform question give instead of asking
// the system: while something is pretended, answerOr() hands that back
// (nothing being an answer too) and does not ask. Safe from any thread.
template <typename T> class PretendedAnswer {
public:
    void pretend(std::optional<T> answer) {
        const std::lock_guard<std::mutex> guard(mutex_);
        active_ = true;
        answer_ = std::move(answer);
    }

    void stop() {
        const std::lock_guard<std::mutex> guard(mutex_);
        active_ = false;
        answer_.reset();
    }

    template <typename Ask> std::optional<T> answerOr(Ask ask) const {
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            if (active_) {
                return answer_;
            }
        }
        return ask();
    }

private:
    mutable std::mutex mutex_;
    bool active_ = false;
    std::optional<T> answer_;
};

} // namespace nimbal::platform
