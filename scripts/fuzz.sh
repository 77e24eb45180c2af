#!/usr/bin/env bash
# Runs every libFuzzer target for a bounded time (seconds, default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
shopt -s nullglob
for target in build/fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    corpus=$(mktemp -d)
    # Inputs that once crashed a target start its run, so they stay covered.
    seeds="fuzz/seeds/$(basename "$target")"
    if [ -d "$seeds" ]; then
        cp "$seeds"/* "$corpus"/
    fi
    "$target" -max_total_time="$seconds" -print_final_stats=0 "$corpus"
    rm -rf "$corpus"
done
echo "fuzz: done"
