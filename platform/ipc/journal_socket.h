#pragma once

#include "platform/base/sys_result.h"

#include <cstddef>
#include <string_view>

namespace nimbal::platform {

// One field of a journal entry: an upper-case name and its value, which may
// hold line feeds and any other byte.
struct JournalField {
    std::string_view name;
    std::string_view value;
};

// Hands one entry to the system journal as one datagram of its native
// protocol (the socket /run/systemd/journal/socket). It never waits: a
// journal that is missing, whose queue is full or that refuses the entry
// costs one non-blocking send, and the entry is lost with the reason in the
// Status. libsystemd's sd_journal_send is not used: it waits while the
// journal's queue is full, and a journal that stops reading would then stop
// every writer of the log.
Status sendJournalEntry(const JournalField* fields, std::size_t count);

} // namespace nimbal::platform
