#include "platform/paths/safe_path.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nimbal::platform {
namespace {

constexpr int kMaxLinks = 40;

std::atomic<test_seam::WalkHook> walkHook{nullptr};

void callHook(const std::string& path, const std::string& next) {
    if (const test_seam::WalkHook hook = walkHook.load()) {
        hook(path, next);
    }
}

// One piece of the path still to walk: a component, or the end of a link's
// text, where what the link led to is checked against the owner it is bound
// to.
struct Piece {
    std::string name;
    std::optional<uid_t> linkEndOwner; // set on the end-of-link marker only
};

void pushComponents(std::deque<Piece>& pending, const std::string& text) {
    std::vector<Piece> pieces;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t slash = text.find('/', at);
        const std::size_t end = slash == std::string::npos ? text.size() : slash;
        if (end > at && text.compare(at, end - at, ".") != 0) {
            pieces.push_back(Piece{text.substr(at, end - at), std::nullopt});
        }
        at = end + 1;
    }
    pending.insert(pending.begin(), pieces.begin(), pieces.end());
}

Result<UniqueFd> openPath(int folder, const char* name) {
    UniqueFd fd(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        return lastError();
    }
    return fd;
}

Result<struct stat> statusOf(int fd) {
    struct stat st {};
    if (::fstatat(fd, "", &st, AT_EMPTY_PATH) != 0) {
        return lastError();
    }
    return st;
}

Result<std::string> linkText(int folder, const std::string& name) {
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(folder, name.c_str(), text.data(), text.size());
    if (length < 0) {
        return lastError();
    }
    if (static_cast<std::size_t>(length) >= text.size()) {
        return Status{ENAMETOOLONG};
    }
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Links that root or we ourselves put in place are our own choice; only those
// of other users need to stay on their owner's items.
bool trustedOwner(uid_t owner) {
    return owner == 0 || owner == ::geteuid();
}

// A folder that others than its owner may add names to: sticky (as /tmp),
// or writable by its group or by everyone.
bool sharedFolder(const struct stat& folder) {
    return (folder.st_mode & (S_ISVTX | S_IWGRP | S_IWOTH)) != 0;
}

// Which item a folder of the walk is, to tell it again after "..".
struct Identity {
    dev_t device;
    ino_t inode;
    bool operator==(const Identity& other) const {
        return device == other.device && inode == other.inode;
    }
};

Identity identityOf(const struct stat& st) {
    return Identity{st.st_dev, st.st_ino};
}

// The walk's state: where it stands, the folders it went down through to
// get there (outermost first, where it stands last), and the owners that the
// links it is inside of are bound to, innermost last.
class Walk {
public:
    Status start(const std::string& path) {
        path_ = path;
        callHook(path_, {});
        Result<UniqueFd> from = openPath(AT_FDCWD, path.rfind('/', 0) == 0 ? "/" : ".");
        if (!from) {
            return from.status();
        }
        Status stood = standAt(std::move(*from), true);
        pushComponents(pending_, path);
        return stood;
    }

    // Walks until `keep` pieces are left; the last component stays unwalked
    // when `keep` is 1 and it is a plain name.
    Status walkWhileMoreThan(std::size_t keep) {
        while (pending_.size() > keep || (!pending_.empty() && pending_.front().linkEndOwner)) {
            const Piece piece = std::move(pending_.front());
            pending_.pop_front();
            Status step =
                piece.linkEndOwner ? endOfLink(*piece.linkEndOwner) : stepInto(piece.name);
            if (!step.ok()) {
                return step;
            }
        }
        return {};
    }

    std::deque<Piece>& pending() { return pending_; }
    UniqueFd take() { return std::move(current_); }

private:
    // Makes `folder` the place the walk stands at, one level further down
    // (or, with `anew`, the first level of a walk from a fresh start).
    Status standAt(UniqueFd folder, bool anew) {
        Result<struct stat> st = statusOf(folder.get());
        if (!st) {
            return st.status();
        }
        if (anew) {
            trail_.clear();
        }
        trail_.push_back(identityOf(*st));
        current_ = std::move(folder);
        return {};
    }

    Status stepInto(const std::string& name) {
        callHook(path_, name);
        Result<UniqueFd> next = openPath(current_.get(), name.c_str());
        if (!next) {
            return next.status();
        }
        Result<struct stat> st = statusOf(next->get());
        if (!st) {
            return st.status();
        }
        if (S_ISLNK(st->st_mode)) {
            return followLink(name, *st);
        }
        if (name == "..") {
            return climb(std::move(*next), *st);
        }
        trail_.push_back(identityOf(*st));
        current_ = std::move(*next);
        return {};
    }

    // ".." goes back to the folder the walk came down from, and only there:
    // a folder that was moved meanwhile (by the user whose tree it is) must
    // not lift the walk above where the path says it is. Above where the
    // walk started, ".." is the system's answer, as ever.
    Status climb(UniqueFd parent, const struct stat& st) {
        if (!linkOwners_.empty() && st.st_uid != linkOwners_.back()) {
            return Status{ENOLINK};
        }
        if (trail_.size() >= 2) {
            if (!(trail_[trail_.size() - 2] == identityOf(st))) {
                return Status{ENOLINK};
            }
            trail_.pop_back();
        } else {
            trail_.assign(1, identityOf(st));
        }
        current_ = std::move(parent);
        return {};
    }

    // A link in a folder that others may write is followed only when its
    // owner is ours or the folder's (the kernel's fs.protected_symlinks),
    // and a link is bound to its owner and to its folder's owner, when they
    // are another user: it may lead only to that user's items. A link whose
    // owner and folder owner are two such users could lead nowhere.
    Status followLink(const std::string& name, const struct stat& link) {
        if (++links_ > kMaxLinks) {
            return Status{ELOOP};
        }
        Result<struct stat> folder = statusOf(current_.get());
        if (!folder) {
            return folder.status();
        }
        if (sharedFolder(*folder) && link.st_uid != ::geteuid() && link.st_uid != folder->st_uid) {
            return Status{ENOLINK};
        }
        std::optional<uid_t> bound;
        for (const uid_t owner : {folder->st_uid, link.st_uid}) {
            if (trustedOwner(owner)) {
                continue;
            }
            if (bound && *bound != owner) {
                return Status{ENOLINK};
            }
            bound = owner;
        }
        Result<std::string> text = linkText(current_.get(), name);
        if (!text) {
            return text.status();
        }
        if (bound) {
            pending_.push_front(Piece{{}, *bound});
            linkOwners_.push_back(*bound);
        }
        pushComponents(pending_, *text);
        if (!text->empty() && (*text)[0] == '/') {
            Result<UniqueFd> root = openPath(AT_FDCWD, "/");
            if (!root) {
                return root.status();
            }
            return standAt(std::move(*root), true);
        }
        return {};
    }

    // Everything the link led through is walked: where it ends must belong
    // to the owner the link is bound to.
    Status endOfLink(uid_t owner) {
        linkOwners_.pop_back();
        Result<struct stat> st = statusOf(current_.get());
        if (!st) {
            return st.status();
        }
        return st->st_uid == owner ? Status{} : Status{ENOLINK};
    }

    std::string path_;
    UniqueFd current_;
    std::vector<Identity> trail_;
    std::deque<Piece> pending_;
    std::vector<uid_t> linkOwners_;
    int links_ = 0;
};

} // namespace

Result<ParentAndName> resolveParent(const std::string& path) {
    Walk walk;
    Status status = walk.start(path);
    if (status.ok()) {
        status = walk.walkWhileMoreThan(1);
    }
    if (!status.ok()) {
        return status;
    }
    if (walk.pending().size() != 1 || walk.pending().front().name == "..") {
        return Status{EINVAL};
    }
    return ParentAndName{walk.take(), walk.pending().front().name};
}

Result<UniqueFd> resolveItem(const std::string& path) {
    Walk walk;
    Status status = walk.start(path);
    if (status.ok()) {
        status = walk.walkWhileMoreThan(0);
    }
    if (!status.ok()) {
        return status;
    }
    return walk.take();
}

bool isUnsafeLink(const Status& status) {
    return status.error == ENOLINK;
}

namespace test_seam {

void duringWalks(WalkHook hook) {
    walkHook.store(hook);
}

} // namespace test_seam
} // namespace nimbal::platform
