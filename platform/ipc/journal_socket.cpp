#include "platform/ipc/journal_socket.h"

#include "platform/base/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <endian.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>

namespace nimbal::platform {
namespace {

constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

constexpr std::int64_t kReconnectPauseMs = 1000;

// One socket for the process, connected to the journal: a send to a named
// socket looks its path up every time, which costs more than the send. A
// journal that is missing is looked for again at most once a second, and
// one that restarted (its old socket refuses) is connected to again. The
// descriptor stays the same for the life of the process, so threads and
// forked children may send on it at any moment.
class JournalConnection {
public:
    int socket() const { return socket_.get(); }
    bool connected() const { return connected_.load(std::memory_order_acquire); }
    void lost() { connected_.store(false, std::memory_order_release); }

    Status connect() {
        const std::int64_t now = steadyMilliseconds();
        if (now < retryAt_.load(std::memory_order_acquire)) {
            return Status{lastError_.load(std::memory_order_acquire), kJournalSocket};
        }
        const sockaddr_un address = journalAddress();
        if (!socket_ || ::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address),
                                  sizeof address) != 0) {
            const int error = socket_ ? errno : EBADF;
            lastError_.store(error, std::memory_order_release);
            retryAt_.store(now + kReconnectPauseMs, std::memory_order_release);
            return Status{error, kJournalSocket};
        }
        connected_.store(true, std::memory_order_release);
        return {};
    }

private:
    static sockaddr_un journalAddress() {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, kJournalSocket, sizeof address.sun_path - 1);
        return address;
    }

    static std::int64_t steadyMilliseconds() {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }

    UniqueFd socket_{::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    std::atomic<bool> connected_{false};
    std::atomic<std::int64_t> retryAt_{0};
    std::atomic<int> lastError_{0};
};

JournalConnection& journal() {
    static JournalConnection connection;
    return connection;
}

bool peerWentAway(int error) {
    return error == ECONNREFUSED || error == ENOTCONN || error == ECONNRESET;
}

bool holdsLineFeed(std::string_view value) {
    return value.find('\n') != std::string_view::npos;
}

// The native protocol's two forms of a field: "NAME=value\n", or, for a
// value with line feeds, "NAME\n", its length as 64-bit little-endian, the
// value and "\n". One contiguous datagram costs the kernel less than the
// same bytes in many pieces.
void appendField(std::string& entry, const JournalField& field) {
    entry.append(field.name);
    if (holdsLineFeed(field.value)) {
        const std::uint64_t length = htole64(static_cast<std::uint64_t>(field.value.size()));
        entry += '\n';
        entry.append(reinterpret_cast<const char*>(&length), sizeof length);
    } else {
        entry += '=';
    }
    entry.append(field.value);
    entry += '\n';
}

// One send, retried only when a signal interrupted it.
int sendDatagram(int socket, const std::string& entry) {
    while (::send(socket, entry.data(), entry.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

} // namespace

Status sendJournalEntry(const JournalField* fields, std::size_t count) {
    JournalConnection& connection = journal();
    if (!connection.connected()) {
        if (Status connected = connection.connect(); !connected.ok()) {
            return connected;
        }
    }
    // Kept per thread, so that a record costs no allocation once warm.
    thread_local std::string entry;
    entry.clear();
    for (std::size_t i = 0; i < count; ++i) {
        appendField(entry, fields[i]);
    }
    int error = sendDatagram(connection.socket(), entry);
    if (peerWentAway(error)) {
        connection.lost();
        if (Status connected = connection.connect(); !connected.ok()) {
            return connected;
        }
        error = sendDatagram(connection.socket(), entry);
    }
    return error == 0 ? Status{} : Status{error, kJournalSocket};
}

} // namespace nimbal::platform
