/*
 * Resolves a path with a queue of pieces and a descriptor for the place reached so far.
 * Walk::start() opens the root or the working folder and queues the components;
 * walkWhileMoreThan() takes pieces from the front. A link puts its own text back at the front, so
 * that is walked before the rest, and a marker behind the text triggers the ownership check if the
 * link's folder is not root's. resolveParent() stops with one piece left, resolveItem() with none.
 */
#include "platform/safe_path.h"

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

// Counts the links of a whole walk, nested or not; the 41st fails.
constexpr int kMaxLinks = 40;

// One piece of the path still to walk: a component, or the end of a link's
// text, where what the link led to is checked against its folder's owner.
struct Piece {
    std::string name;
    std::optional<uid_t> linkEndOwner; // set on the end-of-link marker only
};

// Puts the components of `text` ahead of what is pending, in their own order. Empty and "."
// components are dropped: "a//./b/" adds a and b.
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
    // With O_PATH, O_NOFOLLOW opens a final link itself instead of failing, which is how
    // stepInto() gets to see that it is one.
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
    // readlinkat cuts a long text without an error, so a full buffer is taken as too long.
    if (static_cast<std::size_t>(length) >= text.size()) {
        return Status{ENAMETOOLONG};
    }
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The walk's state: where it stands, and the owners of the folders whose
// links it is inside of, innermost last.
class Walk {
public:
    Status start(const std::string& path) {
        Result<UniqueFd> from = openPath(AT_FDCWD, path.rfind('/', 0) == 0 ? "/" : ".");
        if (!from) {
            return from.status();
        }
        current_ = std::move(*from);
        pushComponents(pending_, path);
        return {};
    }

    // Walks until `keep` pieces are left; the last component stays unwalked
    // when `keep` is 1 and it is a plain name.
    Status walkWhileMoreThan(std::size_t keep) {
        // Markers count as pieces. With `keep` 1 and "a/b", where a is a link to c in a user's
        // folder, the walk takes a, c and the marker, then leaves b.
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
    Status stepInto(const std::string& name) {
        Result<UniqueFd> next = openPath(current_.get(), name.c_str());
        if (!next) {
            return next.status();
        }
        Result<struct stat> st = statusOf(next->get());
        if (!st) {
            return st.status();
        }
        if (S_ISLNK(st->st_mode)) {
            return followLink(name);
        }
        // Inside a link's text, going up is checked at once against the innermost recorded owner;
        // going down is not, as only the end of the link matters there.
        if (name == ".." && !linkOwners_.empty() && st->st_uid != linkOwners_.back()) {
            return Status{ENOLINK};
        }
        current_ = std::move(*next);
        return {};
    }

    Status followLink(const std::string& name) {
        if (++links_ > kMaxLinks) {
            return Status{ELOOP};
        }
        // current_ is still the folder that holds the link, and its owner decides which rule
        // applies.
        Result<struct stat> folder = statusOf(current_.get());
        if (!folder) {
            return folder.status();
        }
        Result<std::string> text = linkText(current_.get(), name);
        if (!text) {
            return text.status();
        }
        if (folder->st_uid != 0) {
            // Pushed before the text, so it ends up behind it: the link "x/y" in a folder of user
            // 1000, with z pending, gives x, y, marker, z. A link in root's folder adds neither
            // marker nor owner, so an enclosing link's owner stays in force.
            pending_.push_front(Piece{{}, folder->st_uid});
            linkOwners_.push_back(folder->st_uid);
        }
        pushComponents(pending_, *text);
        // Splitting dropped the leading slash, so an absolute text has to restart at the root
        // here. A relative one goes on from the link's own folder, where current_ still stands.
        if (!text->empty() && (*text)[0] == '/') {
            Result<UniqueFd> root = openPath(AT_FDCWD, "/");
            if (!root) {
                return root.status();
            }
            current_ = std::move(*root);
        }
        return {};
    }

    // Everything the link led through is walked: where it ends must belong
    // to the owner of the folder that held the link.
    Status endOfLink(uid_t owner) {
        // Inner markers sit nearer the front than outer ones, so the last owner pushed is the one
        // whose link ends here.
        linkOwners_.pop_back();
        Result<struct stat> st = statusOf(current_.get());
        if (!st) {
            return st.status();
        }
        return st->st_uid == owner ? Status{} : Status{ENOLINK};
    }

    UniqueFd current_;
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
    // Nothing is left for "/" or ".", and a final ".." is still queued unwalked; neither gives an
    // entry name.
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

} // namespace nimbal::platform
