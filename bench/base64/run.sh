#!/usr/bin/env bash
# Builds the optimised preset and runs the Base64 benchmark with every
# contender and kernel interleaved at random, repeated, so that a slower
# spell of the machine falls on all of them alike; the tables at the end give
# the medians. Extra arguments go to the benchmark (for example
# --benchmark_filter=/16777216 or --benchmark_repetitions=21).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset dev >/dev/null
cmake --build build/dev -j4 --target base64_bench
exec build/dev/bench/base64/base64_bench --benchmark_enable_random_interleaving=true \
    --benchmark_repetitions=11 --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true "$@"
