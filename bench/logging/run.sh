#!/usr/bin/env bash
# Builds the optimised preset and runs the logging benchmark once. Extra
# arguments go to Google Benchmark (for example --benchmark_min_time=2).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset dev >/dev/null
cmake --build build/dev -j6 --target logging_bench
exec build/dev/bench/logging/logging_bench "$@"
