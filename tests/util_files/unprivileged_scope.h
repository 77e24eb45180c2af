#pragma once

#include <filesystem>
#include <grp.h>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace nimbal::test {

// Runs the enclosed code where the permission bits decide and not root's
// override: as root it takes the effective ids of nobody (uid and gid 65534,
// no supplementary groups) until it goes; otherwise the test's own user is
// unprivileged already.
class UnprivilegedScope {
public:
    static constexpr uid_t kNobody = 65534;

    UnprivilegedScope() {
        if (::geteuid() != 0) {
            return;
        }
        groups_.resize(static_cast<std::size_t>(::getgroups(0, nullptr)));
        if (::getgroups(static_cast<int>(groups_.size()), groups_.data()) < 0 ||
            ::setgroups(0, nullptr) != 0 || ::setegid(kNobody) != 0 || ::seteuid(kNobody) != 0) {
            restore();
            throw std::runtime_error("cannot take nobody's ids");
        }
        switched_ = true;
    }
    UnprivilegedScope(const UnprivilegedScope&) = delete;
    UnprivilegedScope& operator=(const UnprivilegedScope&) = delete;
    ~UnprivilegedScope() {
        if (switched_) {
            restore();
        }
    }

    // Hands a fixture made beforehand to the user the scope will run as.
    static void handOver(const std::string& path) {
        if (::geteuid() != 0) {
            return;
        }
        ::lchown(path.c_str(), kNobody, kNobody);
        if (std::filesystem::is_directory(std::filesystem::symlink_status(path))) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
                ::lchown(entry.path().c_str(), kNobody, kNobody);
            }
        }
    }

private:
    void restore() {
        (void)::seteuid(0);
        (void)::setegid(0);
        (void)::setgroups(groups_.size(), groups_.data());
    }

    std::vector<gid_t> groups_;
    bool switched_ = false;
};

} // namespace nimbal::test
