#include "platform/journal_socket.h"

#include "platform/unique_fd.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <endian.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>

namespace nimbal::platform {
namespace {

constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

// One socket for the process, made on first use. A datagram socket that is
// never connected names the journal in every send, so a journal that
// restarts is reached again without reopening anything.
int journalSocket() {
    static const UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    return socket.get();
}

sockaddr_un journalAddress() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, kJournalSocket, sizeof address.sun_path - 1);
    return address;
}

bool holdsLineFeed(std::string_view value) {
    return value.find('\n') != std::string_view::npos;
}

// The native protocol's two forms of a field: "NAME=value\n", or, for a
// value with line feeds, "NAME\n", its length as 64-bit little-endian, the
// value and "\n". `lengths` keeps the length words alive for the send.
class EntryParts {
public:
    explicit EntryParts(const std::vector<JournalField>& fields) : lengths_(fields.size()) {
        parts_.reserve(fields.size() * 4);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            add(fields[i], lengths_[i]);
        }
    }

    iovec* data() { return parts_.data(); }
    std::size_t size() const { return parts_.size(); }

private:
    void add(const JournalField& field, std::uint64_t& length) {
        push(field.name.data(), field.name.size());
        if (holdsLineFeed(field.value)) {
            length = htole64(static_cast<std::uint64_t>(field.value.size()));
            push("\n", 1);
            push(&length, sizeof length);
        } else {
            push("=", 1);
        }
        push(field.value.data(), field.value.size());
        push("\n", 1);
    }

    void push(const void* bytes, std::size_t count) {
        parts_.push_back(iovec{const_cast<void*>(bytes), count});
    }

    std::vector<std::uint64_t> lengths_;
    std::vector<iovec> parts_;
};

} // namespace

Status sendJournalEntry(const std::vector<JournalField>& fields) {
    const int socket = journalSocket();
    if (socket < 0) {
        return lastError();
    }
    sockaddr_un address = journalAddress();
    EntryParts parts(fields);
    msghdr message{};
    message.msg_name = &address;
    message.msg_namelen = sizeof address;
    message.msg_iov = parts.data();
    message.msg_iovlen = parts.size();
    while (::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        if (errno != EINTR) {
            return lastError(kJournalSocket);
        }
    }
    return {};
}

} // namespace nimbal::platform
