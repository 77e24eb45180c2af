#!/usr/bin/env bash
# Before and after: builds the Base64 benchmark of an earlier revision (in a
# worktree of its own, removed at the end) and of the working tree, runs the
# two in turn for a number of rounds, each run interleaving the codec with
# memcpy at random, and prints the median over the rounds of the codec's
# share of memcpy for each operation and size.
#   bench/base64/compare.sh REVISION [ROUNDS] [benchmark arguments...]
set -euo pipefail
cd "$(dirname "$0")/../.."
[ $# -ge 1 ] || { echo "usage: $0 REVISION [ROUNDS] [benchmark arguments...]" >&2; exit 2; }
revision=$1
rounds=${2:-5}
shift $(($# >= 2 ? 2 : 1))

scratch=$(mktemp -d)
cleanup() {
    git worktree remove --force "$scratch/before" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

build() { # source folder
    (cd "$1" && cmake --preset dev >/dev/null && cmake --build build/dev -j4 --target base64_bench >/dev/null)
}
git worktree add --detach -q "$scratch/before" "$revision"
build "$scratch/before"
build .

# Prints "operation size share" for each row of the codec's tables.
shares() { # benchmark binary, further arguments
    local binary=$1
    shift
    "$binary" --benchmark_filter='/(nimbal|memcpy)/' --benchmark_enable_random_interleaving=true \
        --benchmark_repetitions=9 --benchmark_min_time=0.1 --benchmark_report_aggregates_only=true \
        "$@" 2>/dev/null | awk '/^(decode|encode), MB\/s/ { op = $1; sub(",", "", op) }
                                / B / && op != "" { print op, $1, $7 }'
}

echo "share of memcpy, median of $rounds rounds ($revision before, the working tree after)"
printf '%-8s %10s %8s %8s %13s\n' "" bytes before after after/before
for round in $(seq "$rounds"); do
    shares "$scratch/before/build/dev/bench/base64/base64_bench" "$@" | sed 's/^/before /'
    shares build/dev/bench/base64/base64_bench "$@" | sed 's/^/after /'
    echo "round $round of $rounds done" >&2
done | awk '
    function median(which, row,   count, i, j, t, sorted) {
        count = n[which, row]
        for (i = 1; i <= count; i++) sorted[i] = v[which, row, i]
        for (i = 1; i <= count; i++)
            for (j = i + 1; j <= count; j++)
                if (sorted[j] < sorted[i]) { t = sorted[i]; sorted[i] = sorted[j]; sorted[j] = t }
        return count % 2 ? sorted[(count + 1) / 2] : (sorted[count / 2] + sorted[count / 2 + 1]) / 2
    }
    { row = $2 " " $3; rows[row] = 1; n[$1, row]++; v[$1, row, n[$1, row]] = $4 }
    END {
        for (r in rows) {
            split(r, part, " ")
            old = median("before", r); new = median("after", r)
            printf "%-8s %10s %8.3f %8.3f %13.2f\n", part[1], part[2], old, new, (old > 0 ? new / old : 0)
        }
    }' | sort -k1,1 -k2,2n
