#pragma once

#include "record_writers.h"
#include "writer_team.h"

#include <string>

namespace nimbal::bench {

// One measurement: a writer, and the processes and threads that write the
// records through it at once into one log.
struct LoggingCase {
    WriterKind writer;
    TeamShape team;
};

// "Facade/processes:4/threads:1"
std::string caseName(const LoggingCase& loggingCase);

// Writes `records` records, split evenly over the case's writers, into the
// log of a fresh HOME, then accounts for every one of them. A run that
// lost, repeated or tore a record reports that as its error. The HOME and
// the semaphore sets keyed on it are gone afterwards.
TeamRun runLoggingCase(const LoggingCase& loggingCase, long records);

} // namespace nimbal::bench
