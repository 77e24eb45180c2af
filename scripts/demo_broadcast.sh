#!/usr/bin/env bash
# A sign-in broadcast and a sign-out end to end, in a sandbox folder: a
# private D-Bus daemon stands in for the system bus, the IPC broker and the
# service-manager launcher are staged under the sandbox's system root,
# `nimbal monitor` listens, and what it received and the log lines follow.
#   scripts/demo_broadcast.sh [SANDBOX]     (default: /tmp/nimbal-sandbox)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/sandbox_bus.sh
source scripts/lib/sandbox_bus.sh
sandbox=${1:-/tmp/nimbal-sandbox}
mkdir -p "$sandbox/home" "$sandbox/root"
sandbox=$(cd "$sandbox" && pwd)

cmake --preset dev >/dev/null
cmake --build --preset dev --target nimbal -j "$(nproc)" >/dev/null
nimbal="$PWD/build/dev/tools/nimbal"
root="$sandbox/root"
export HOME="$sandbox/home"

echo "== staging the IPC broker and the service-manager launcher under $root"
stage_bus_services "$root"

bus="$sandbox/bus"
rm -rf "$bus"
mkdir -p "$bus"
daemon="" monitor=""
stop() {
    [ -z "$monitor" ] || kill "$monitor" 2>/dev/null || true
    [ -z "$daemon" ] || kill "$daemon" 2>/dev/null || true
}
trap stop EXIT

echo "== starting a private D-Bus daemon"
start_private_bus "$bus"
echo "   $DBUS_SYSTEM_BUS_ADDRESS"

echo "== nimbal monitor --count 3"
start_monitor "$nimbal" 3 "$bus"

echo "== nimbal broadcast --status signedIn --caller KVN_Setup --app com.orvane.setup"
"$nimbal" --root "$root" broadcast --status signedIn --caller KVN_Setup --app com.orvane.setup
echo "== nimbal signout --status signedOut"
"$nimbal" --root "$root" signout --status signedOut
echo "== nimbal broadcast without --status"
if "$nimbal" --root "$root" broadcast --caller KVN_Setup; then
    echo "   accepted (unexpected)"
else
    echo "   refused, exit $?"
fi

wait "$monitor" && echo "== the monitor received:" || echo "== the monitor ended early; it received:"
monitor=""
cat "$bus/received"

log=$("$nimbal" --root "$root" log --path)
echo "== the bridge's lines in $log"
grep -E 'nimbalEventDispatcher|NimbalEventHandler|Nimbal5EventHandler' "$log" || true
