#pragma once

namespace nimbal::platform {

// Ends the process `pid` at once with SIGKILL, through kill(2) and no shell.
// Only a single process is ever named: 0 and negative ids, which kill(2)
// takes for process groups or for every process the caller may signal, are
// refused. True when the signal was delivered.
bool killProcessAtOnce(int pid);

} // namespace nimbal::platform
