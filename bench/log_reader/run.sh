#!/usr/bin/env bash
# Builds the optimised tool and compares `nimbal log show` on a log of ten
# 10 MiB segments with `cat | grep` of the same files (see compare.py); with
# --limits, the reader's bounds on large logs (see limits.py).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset dev >/dev/null
cmake --build build/dev -j4 --target nimbal
if [ "${1:-}" = "--limits" ]; then
    shift
    exec python3 bench/log_reader/limits.py --tool build/dev/tools/nimbal "$@"
fi
exec python3 bench/log_reader/compare.py --tool build/dev/tools/nimbal "$@"
