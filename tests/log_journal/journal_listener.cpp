/*
 * Plays the receiving end of the journal's socket: it binds a datagram socket at a path, and
 * entries() drains what has arrived, turning each datagram into field names and values. A failed
 * setup does not throw but leaves its reason in error_.
 */
#include "journal_listener.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <endian.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace nimbal::test {

JournalListener::JournalListener(const std::string& path)
    : socket_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is left alone, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::unlink(path.c_str());
    if (!socket_ ||
        ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // errno is read before the reset, since closing the socket could change it.
        error_ = std::strerror(errno);
        socket_.reset();
    }
}

std::vector<JournalEntry> JournalListener::entries() {
    std::vector<JournalEntry> found;
    std::string datagram(256 * 1024, '\0');
    for (;;) {
        const ssize_t got = ::recv(socket_.get(), datagram.data(), datagram.size(), 0);
        // The socket does not block, so an empty queue ends the loop with an error rather than a
        // wait.
        if (got < 0) {
            break;
        }
        found.push_back(parseJournalDatagram(datagram.substr(0, static_cast<std::size_t>(got))));
    }
    return found;
}

JournalEntry parseJournalDatagram(const std::string& datagram) {
    JournalEntry entry;
    std::size_t at = 0;
    while (at < datagram.size()) {
        const std::size_t end = datagram.find('\n', at);
        if (end == std::string::npos) {
            // Fields already parsed are dropped, so a malformed datagram yields this one entry
            // alone.
            return {{"!malformed", datagram}};
        }
        const std::string line = datagram.substr(at, end - at);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            // Split at the first '=', so a value may contain more of them. A repeated name keeps
            // its last value.
            entry[line.substr(0, equals)] = line.substr(equals + 1);
            at = end + 1;
            continue;
        }
        // "NAME\n", a 64-bit little-endian length, the value, "\n".
        std::uint64_t length = 0;
        if (end + 1 + sizeof length > datagram.size()) {
            return {{"!malformed", datagram}};
        }
        // Copied because the length can start at any offset, aligned or not.
        std::memcpy(&length, datagram.data() + end + 1, sizeof length);
        length = le64toh(length);
        const std::size_t value = end + 1 + sizeof length;
        if (value + length >= datagram.size() || datagram[value + length] != '\n') {
            return {{"!malformed", datagram}};
        }
        // For "B\n", length 3, "x\ny", "\n": end is 1, value is 1 + 1 + 8 = 10, the closing
        // newline is at 13 and the next field would start at 14. The length lets the value hold
        // newlines.
        entry[line] = datagram.substr(value, length);
        at = value + length + 1;
    }
    return entry;
}

} // namespace nimbal::test
