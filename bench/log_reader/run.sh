#!/usr/bin/env bash
# Builds the optimised tool and compares `nimbal log show` on a log of ten
# 10 MiB segments with `cat | grep` of the same files (see compare.py).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset dev >/dev/null
cmake --build build/dev -j4 --target nimbal
exec python3 bench/log_reader/compare.py --tool build/dev/tools/nimbal "$@"
