#pragma once

namespace nimbal::test {

// Runs `body` as the first process of a PID, mount and IPC namespace of its
// own, with a /proc of that PID namespace, and returns its exit status. A
// suite that signals processes by what they run can then reach none outside
// itself, and the semaphore keys it uses are its alone. Needs root; without
// it `body` runs as it is, and inPrivateNamespaces() says so.
int runInPrivateNamespaces(int (*body)(int, char**), int argc, char** argv);

// True in the body that runInPrivateNamespaces started in its namespaces.
bool inPrivateNamespaces();

} // namespace nimbal::test
