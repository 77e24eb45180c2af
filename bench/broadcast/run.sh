#!/usr/bin/env bash
# Builds the optimised preset and runs the broadcast latency benchmark.
# Extra arguments go to the benchmark (for example --runs=50).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset dev >/dev/null
cmake --build build/dev -j4 --target broadcast_bench nimbal
# A private IPC namespace, so that the log's semaphore sets meet no one else's.
exec unshare --ipc -- build/dev/bench/broadcast/broadcast_bench "$@"
