#pragma once

#include <NimbalBridge/zuda_log_level.h>

#include <string>

namespace zuda::detail {

// Whether this process also hands every record of its log to the system
// journal. Off unless asked for: NIMBAL_LOG_JOURNAL in the environment ("1"
// on, "0" off) decides for one process; without it the machine's settings
// file (/etc/nimbal/log.conf, "Journal=yes" or "Journal=no") decides; with
// neither the file is the only place records go. Decided once per process,
// at its first record.
bool mirroringToJournal();

// A record as its log line shows it: the level after the token scrub, the
// six fields in line order and the message as written to the file.
struct MirroredRecord {
    Log_Level level;
    const char* fields[6]; // session, domain, sub-domain, component, context 1, context 2
    const char* message;
    long threadId;
    const std::string& logPath;
};

// Hands the record to the journal without ever waiting for it. A record the
// journal does not take is not mirrored; standard error says so once per
// process. The file's record is written before and never depends on it.
void mirrorToJournal(const MirroredRecord& record);

namespace test_seam {
// Reads the settings from `path` instead of the machine's file ("" for the
// machine's), and decides the switch again at the next record.
void useJournalSettingsFile(const std::string& path);
} // namespace test_seam

} // namespace zuda::detail
