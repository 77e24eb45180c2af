#!/usr/bin/env bash
# Builds the optimised preset and runs the logging benchmark: every case
# once per round, five rounds, the medians and the goals at the end. Extra
# arguments go to the benchmark (--records=N, --rounds=R, or Google
# Benchmark's own, for example --benchmark_filter=Facade).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset dev >/dev/null
cmake --build build/dev -j4 --target logging_bench
command=(build/dev/bench/logging/logging_bench --rounds=5 "$@")
# A private IPC namespace where we may have one, so that no semaphore set of
# another program's run meets ours.
if unshare --ipc -- true 2>/dev/null; then
    command=(unshare --ipc -- "${command[@]}")
fi
echo "command: ${command[*]}"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
"${command[@]}" || status=$?
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "command: ${command[*]}"
exit "$status"
