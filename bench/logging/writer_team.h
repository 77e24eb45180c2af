#pragma once

#include <functional>
#include <string>

namespace nimbal::bench {

// How many processes write at once, and how many threads each.
struct TeamShape {
    int processes = 1;
    int threads = 1;

    int writers() const { return processes * threads; }
};

// What each thread of a writing process runs once the whole team has
// started: the records of writer `writer` (process * threads + thread).
// False when a write failed.
using ThreadWork = std::function<bool(long writer)>;

// Runs in each writing process, before the start: opens what the process
// writes through. An empty work when the process cannot write.
using ProcessSetup = std::function<ThreadWork()>;

struct TeamRun {
    // From the start of all writers to the end of the last writing process.
    double seconds = 0;
    // Empty unless something went wrong.
    std::string error;
};

// Forks the team's processes, lets each set up and start its threads, and
// only then lets all of them write at once, so that neither forking nor
// opening the log is timed and no writer runs alone at the start.
TeamRun runWriterTeam(const TeamShape& shape, const ProcessSetup& setup);

} // namespace nimbal::bench
