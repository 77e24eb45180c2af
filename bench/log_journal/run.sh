#!/usr/bin/env bash
# What mirroring the log to the journal costs a record: the logging
# benchmark's facade cases with the mirror off, on with a journal that reads
# (a socket drained as fast as one process can), and on with a socket that
# nobody reads, run round by round in one run so that a busy moment of the
# machine falls on every mode alike. Needs root: the journal is a socket of
# the run's own at the journal's path, in a mount namespace of its own.
#
#     bench/log_journal/run.sh [ROUNDS [RECORDS]]
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-5}
records=${2:-100000}
bench=build/dev/bench/logging/logging_bench

if [ "${3:-}" != --inside ]; then
    cmake --preset dev >/dev/null
    cmake --build build/dev -j4 --target logging_bench >/dev/null
    echo "command: $0 $rounds $records"
    echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
    unshare --mount --ipc --propagation private -- "$0" "$rounds" "$records" --inside
    echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
    exit 0
fi

mount -t tmpfs -o size=16m tmpfs /run/systemd
mkdir /run/systemd/journal
socket=/run/systemd/journal/socket
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# A journal stand-in: with "read" it takes every datagram as it comes and
# says at the end how many it got; otherwise it binds and never reads.
start_journal() {
    python3 - "$socket" "$1" <<'PY' &
import signal, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
got = 0
def done(*_):
    if sys.argv[2] == "read":
        print(f"    journal took {got} entries", file=sys.stderr)
    sys.exit(0)
signal.signal(signal.SIGTERM, done)
if sys.argv[2] == "read":
    while True:
        s.recv(65536)
        got += 1
else:
    signal.pause()
PY
    journal=$!
    while [ ! -S "$socket" ]; do sleep 0.05; done
}

stop_journal() {
    kill "$journal"
    wait "$journal" || true
    rm -f "$socket"
}

run_mode() {
    local mode=$1 switch=0
    [ "$mode" = off ] || switch=1
    case $mode in reading) start_journal read ;; unread) start_journal never ;; esac
    NIMBAL_LOG_JOURNAL=$switch "$bench" --rounds=1 --records="$records" \
        --benchmark_filter='^Facade/' 2>/dev/null |
        awk '/^median of the runs/ {on = 1; next} on && /^Facade\// {print $1, $3} /^$/ {on = 0}' \
            >>"$results/$mode"
    case $mode in reading | unread) stop_journal ;; esac
}

for round in $(seq "$rounds"); do
    echo "round $round"
    for mode in off reading unread; do
        run_mode "$mode"
    done
done

python3 - "$results" <<'PY'
import statistics, sys, collections
folder = sys.argv[1]
modes = ["off", "reading", "unread"]
medians = {}
for mode in modes:
    runs = collections.defaultdict(list)
    for line in open(f"{folder}/{mode}"):
        name, us = line.split()
        runs[name].append(float(us))
    medians[mode] = {name: statistics.median(v) for name, v in runs.items()}
print()
print(f"{'median us/record':40}{'off':>8}{'reading':>9}{'unread':>8}{'added, reading':>16}{'added, unread':>15}")
for name in medians["off"]:
    off, reading, unread = (medians[m].get(name, float("nan")) for m in modes)
    print(f"{name:40}{off:8.2f}{reading:9.2f}{unread:8.2f}{reading - off:16.2f}{unread - off:15.2f}")
PY
