#!/usr/bin/env bash
# Builds the optimised preset and runs the lock benchmark. Extra arguments go
# to Google Benchmark (for example --benchmark_min_time=2).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset dev >/dev/null
cmake --build build/dev -j3 --target locks_bench
# Repetitions interleaved across the benchmarks, so that a busy moment of
# the machine does not fall on one row alone; the medians are compared.
exec build/dev/bench/locks/locks_bench --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true "$@"
