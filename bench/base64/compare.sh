#!/usr/bin/env bash
# Before and after: builds the Base64 benchmark of an earlier revision (in a
# worktree of its own, removed at the end) and of the working tree, runs the
# two in turn for a number of rounds, each run interleaving the codec with
# OpenSSL and memcpy at random, and prints the medians over the rounds of the
# codec's throughput and of its share of memcpy for each operation and size,
# beside OpenSSL's and memcpy's throughput in the same runs. For the
# smallest inputs the throughput tells more: memcpy of 64 bytes takes about
# two nanoseconds, and how fast it runs changed by a fifth from one build of
# the benchmark to the next.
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

# Prints "operation size MB/s share openssl memcpy" for each row of the
# codec's tables: the codec's MB/s and share of memcpy, and OpenSSL's and
# memcpy's MB/s, all from the same run.
shares() { # benchmark binary, further arguments
    local binary=$1
    shift
    "$binary" --benchmark_filter='/(nimbal|openssl|memcpy)/' \
        --benchmark_enable_random_interleaving=true \
        --benchmark_repetitions=9 --benchmark_min_time=0.1 --benchmark_report_aggregates_only=true \
        "$@" 2>/dev/null | awk '/^(decode|encode), MB\/s/ { op = $1; sub(",", "", op) }
                                / B / && op != "" { print op, $1, $3, $7, $4, $5 }'
}

echo "medians of $rounds rounds ($revision before, the working tree after); MB/s, and the"
echo "codec's share of memcpy, with OpenSSL and memcpy from the same runs"
printf '%-7s %9s %10s %10s %6s %7s %7s %9s %9s %9s %9s\n' "" bytes "MB/s bef" "MB/s aft" ratio \
    "sh bef" "sh aft" "ossl bef" "ossl aft" "mcpy bef" "mcpy aft"
for round in $(seq "$rounds"); do
    shares "$scratch/before/build/dev/bench/base64/base64_bench" "$@" | sed 's/^/before /'
    shares build/dev/bench/base64/base64_bench "$@" | sed 's/^/after /'
    echo "round $round of $rounds done" >&2
done | awk '
    function median(which, row, field,   count, i, j, t, sorted) {
        count = n[which, row]
        for (i = 1; i <= count; i++) sorted[i] = v[which, row, field, i]
        for (i = 1; i <= count; i++)
            for (j = i + 1; j <= count; j++)
                if (sorted[j] < sorted[i]) { t = sorted[i]; sorted[i] = sorted[j]; sorted[j] = t }
        return count % 2 ? sorted[(count + 1) / 2] : (sorted[count / 2] + sorted[count / 2 + 1]) / 2
    }
    { row = $2 " " $3; rows[row] = 1; n[$1, row]++
      for (f = 1; f <= 4; f++) v[$1, row, f, n[$1, row]] = $(f + 3) }
    END {
        for (r in rows) {
            split(r, part, " ")
            old = median("before", r, 1); new = median("after", r, 1)
            printf "%-7s %9s %10.0f %10.0f %6.2f %7.3f %7.3f %9.0f %9.0f %9.0f %9.0f\n", part[1],
                part[2], old, new, (old > 0 ? new / old : 0), median("before", r, 2),
                median("after", r, 2), median("before", r, 3), median("after", r, 3),
                median("before", r, 4), median("after", r, 4)
        }
    }' | sort -k1,1 -k2,2n
