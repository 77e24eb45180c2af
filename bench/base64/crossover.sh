#!/usr/bin/env bash
# Where streaming stores start to pay: runs the codec (a string used again,
# as "nimbal" does) with every output written with cached stores and then
# with streaming ones, in turn for a number of rounds, at input sizes from
# 1 to 32 MiB, and prints the medians over the rounds of MB/s for both, with
# memcpy's from the same runs. The kernels without streaming stores (all but
# AVX-512 VBMI) show no difference.
#   bench/base64/crossover.sh [ROUNDS] [benchmark arguments...]
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-3}
shift $(($# >= 1 ? 1 : 0))
cmake --preset dev >/dev/null
cmake --build build/dev -j4 --target base64_bench >/dev/null
binary=build/dev/bench/base64/base64_bench
mib=1048576
sizes=""
for size in 1 2 3 4 5 6 8 10 12 14 16 20 24 32; do
    sizes+="${sizes:+,}$((size * mib))"
done

run() { # stores, further arguments
    local stores=$1
    shift
    NIMBAL_BASE64_BENCH_SIZES="$sizes" "$binary" --stores="$stores" \
        --benchmark_filter='/(nimbal|memcpy)/' \
        --benchmark_enable_random_interleaving=true --benchmark_repetitions=5 \
        --benchmark_min_time=0.1 --benchmark_report_aggregates_only=true "$@" 2>/dev/null |
        awk -v stores="$stores" '/^(decode|encode), MB\/s/ { op = $1; sub(",", "", op) }
                                 / B / && op != "" { print stores, op, $1, $3, $5 }'
}

echo "medians of $rounds rounds; MB/s of input, and of memcpy in the same runs"
printf '%-8s %8s %12s %12s %10s %10s\n' "" MiB cached streaming "memcpy c" "memcpy s"
for round in $(seq "$rounds"); do
    run cached "$@"
    run streaming "$@"
    echo "round $round of $rounds done" >&2
done | awk -v mib="$mib" '
    function median(key,   count, i, j, t, sorted) {
        count = n[key]
        for (i = 1; i <= count; i++) sorted[i] = v[key, i]
        for (i = 1; i <= count; i++)
            for (j = i + 1; j <= count; j++)
                if (sorted[j] < sorted[i]) { t = sorted[i]; sorted[i] = sorted[j]; sorted[j] = t }
        return count % 2 ? sorted[(count + 1) / 2] : (sorted[count / 2] + sorted[count / 2 + 1]) / 2
    }
    { rows[$2 " " $3] = 1; key = $1 " " $2 " " $3; n[key]++; v[key, n[key]] = $4
      mkey = "m" key; n[mkey]++; v[mkey, n[mkey]] = $5 }
    END {
        for (r in rows) {
            split(r, part, " ")
            printf "%-8s %8.0f %12.0f %12.0f %10.0f %10.0f\n", part[1], part[2] / mib,
                median("cached " r), median("streaming " r), median("mcached " r),
                median("mstreaming " r)
        }
    }' | sort -k1,1 -k2,2n
