#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

namespace nimbal::platform {

// How a platform call ended: ok, or the errno value of the step that failed
// and, when the failure is about one item of a walk, that item's path.
// `Status{errno}` and `Status{errno, path}` make one; `{}` is ok.
struct Status {
    Status() = default;
    explicit Status(int errnum, std::string itemPath = {})
        : error(errnum), path(std::move(itemPath)) {}

    int error = 0;
    std::string path;

    bool ok() const { return error == 0; }

    // "<path>: <strerror text>", as the messages about an item read.
    std::string describe() const;

    // The System V object the call named was removed under it (EIDRM) or
    // its identifier is stale (EINVAL).
    bool setVanished() const;
};

// The failure that the system call just made left in errno.
inline Status lastError(std::string path = {}) {
    return Status{errno, std::move(path)};
}

// A value, or the failure that left none; the failure is never ok.
template <typename T> class Result {
public:
    // Implicit both ways, so that a function returns its value or its Status.
    Result(const T& value) : value_(value) {}
    Result(T&& value) : value_(std::move(value)) {}
    Result(Status failure) : failure_(std::move(failure)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

    const Status& status() const { return failure_; }
    int error() const { return failure_.error; }

private:
    std::optional<T> value_;
    Status failure_;
};

} // namespace nimbal::platform
