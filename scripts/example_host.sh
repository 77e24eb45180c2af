#!/usr/bin/env bash
# Builds examples/host the way an installer's project would, against the
# library installed into a staged prefix, and runs it in a sandbox folder:
# HOME inside the sandbox, the IPC broker and the service-manager launcher
# staged under its system root, a private D-Bus daemon as the system bus and
# the installed `nimbal monitor` listening. Fails unless the host succeeds,
# both sign-in messages arrive, the folder is back and the log holds the
# host's records.
#   scripts/example_host.sh [SANDBOX]     (default: /tmp/nimbal-example-host)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/sandbox_bus.sh
source scripts/lib/sandbox_bus.sh
sandbox=${1:-/tmp/nimbal-example-host}
mkdir -p "$sandbox"
sandbox=$(cd "$sandbox" && pwd)
# Only what an earlier run made goes; the rest of the folder stays.
for made in home root bus prefix host-build App host.out; do
    rm -rf "${sandbox:?}/$made"
done
mkdir -p "$sandbox/home" "$sandbox/root" "$sandbox/bus"
jobs=$(( $(nproc) < 3 ? $(nproc) : 3 ))

cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs" >/dev/null
prefix="$sandbox/prefix"
echo "== installing into $prefix"
cmake --install build/dev --prefix "$prefix" >/dev/null

echo "== building examples/host against it"
cmake -S examples/host -B "$sandbox/host-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$sandbox/host-build" >/dev/null
host="$sandbox/host-build/nimbal_example_host"
nimbal="$prefix/bin/nimbal"

root="$sandbox/root"
stage_bus_services "$root" >/dev/null
export HOME="$sandbox/home"

# The deployment lock's set outlives every process; remove it afterwards
# unless it was there before the run (another deployment may be using it).
lock_key=$(printf '0x%08x' $(( (0x4e << 24) | (($(stat -c %d /tmp) & 0xff) << 16) | ($(stat -c %i /tmp) & 0xffff) )))
lock_was_there=$(ipcs -s | awk -v key="$lock_key" '$1 == key' | wc -l)

bus="$sandbox/bus"
daemon="" monitor=""
stop() {
    [ -z "$monitor" ] || kill "$monitor" 2>/dev/null || true
    [ -z "$daemon" ] || kill "$daemon" 2>/dev/null || true
    if [ "$lock_was_there" -eq 0 ]; then
        ipcrm -S "$lock_key" 2>/dev/null || true
    fi
}
trap stop EXIT

start_private_bus "$bus"

start_monitor "$nimbal" 2 "$bus"

echo "== $host $sandbox $root"
"$host" "$sandbox" "$root" | tee "$sandbox/host.out"

status=0
wait "$monitor" || status=$?
monitor=""
echo "== the bus carried:"
cat "$bus/received"
check() {
    if ! "$@"; then
        echo "example host: check failed: $*" >&2
        exit 1
    fi
}
check [ "$status" -eq 0 ]
check grep -qx 'deployment lock 78: taken' "$sandbox/host.out"
check grep -qx 'deployment lock 78: released' "$sandbox/host.out"
check grep -q '^4 .*signedIn' "$bus/received"
check grep -q '^5 .*signedIn' "$bus/received"
check grep -qx 'installed by the example host' "$sandbox/App/version.txt"
log="$HOME/Library/Logs/Tamis.log"
echo "== the host's lines in $log"
grep ' | ExampleHost | ' "$log"
check grep -q ' | RXL | ExampleHost | ExampleHost |  |  | [0-9]* | installer step finished$' "$log"
echo "== example host: all checks passed"
