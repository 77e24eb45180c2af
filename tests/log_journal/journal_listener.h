#pragma once

#include "platform/base/unique_fd.h"

#include <map>
#include <string>
#include <vector>

namespace nimbal::test {

// A journal entry as the native protocol carried it: field name to value.
using JournalEntry = std::map<std::string, std::string>;

// A datagram socket bound at `path`, standing in for the journal. It reads
// only when asked, so a test can also leave its queue to fill up.
class JournalListener {
public:
    explicit JournalListener(const std::string& path);

    bool listening() const { return socket_.valid(); }
    const std::string& error() const { return error_; }

    // Every entry that has arrived so far, oldest first.
    std::vector<JournalEntry> entries();

private:
    nimbal::platform::UniqueFd socket_;
    std::string error_;
};

// The fields of one datagram of the native protocol; an entry with a field
// "!malformed" when it does not follow the protocol.
JournalEntry parseJournalDatagram(const std::string& datagram);

} // namespace nimbal::test
