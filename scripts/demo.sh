#!/usr/bin/env bash
# The library's main job in a sandbox folder: a home folder and a system root
# of its own, records through the process log, the utilities, the install
# locations and machine facts, a program started without a shell, the
# deployment lock, a broadcast on a private bus, and the log printed.
#   scripts/demo.sh [SANDBOX]     (default: /tmp/nimbal-sandbox)
set -euo pipefail
cd "$(dirname "$0")/.."
sandbox=${1:-/tmp/nimbal-sandbox}
rm -rf "$sandbox"
mkdir -p "$sandbox/home" "$sandbox/root"
sandbox=$(cd "$sandbox" && pwd)

cmake --preset dev >/dev/null
cmake --build --preset dev --target nimbal -j "$(nproc)" >/dev/null
nimbal="$PWD/build/dev/tools/nimbal"
export HOME="$sandbox/home"

echo "== console user's home folder"
"$nimbal" --root "$sandbox/root" home
echo "== writing records"
"$nimbal" --root "$sandbox/root" log info Setup "Installer started"
"$nimbal" --root "$sandbox/root" log --count 3 info Setup step
"$nimbal" --root "$sandbox/root" log --swf "WARN|||UI|||Disk almost full"
"$nimbal" --root "$sandbox/root" log warn Setup "token eyJhbGciOi.eyJzdWIiOi.sig"
log=$("$nimbal" --root "$sandbox/root" log --path)
echo "== $log"
cat "$log"

echo "== utilities: Base64, UUID, numbered backups"
work="$sandbox/work"
mkdir -p "$work/App"
printf 'hello, installer\n' >"$work/note.txt"
encoded=$("$nimbal" base64 encode "$work/note.txt")
echo "   base64 of note.txt: $encoded"
"$nimbal" base64 decode "$encoded" "$work/note-again.txt"
cmp "$work/note.txt" "$work/note-again.txt" && echo "   decoded back byte for byte"
echo "   uuid: $("$nimbal" uuid)"
echo "   first backup:  $("$nimbal" backup "$work/App")"
mkdir -p "$work/App"
echo "   second backup: $("$nimbal" backup "$work/App")"

echo "== install locations under the sandbox's system root"
"$nimbal" --root "$sandbox/root" locations | sed 's/^/   /'
echo "== what the machine is"
"$nimbal" info --path "$work" | sed 's/^/   /'
echo "== a program started from its argument vector, no shell"
echo "   exit status of 'test -d $work': $("$nimbal" run --print-status /usr/bin/test -d "$work")"
echo "== the deployment lock (id 0x4f)"
"$nimbal" lock acquire 79 >"$sandbox/lock.out" &
holder=$!
for _ in $(seq 100); do
    grep -q held "$sandbox/lock.out" 2>/dev/null && break
    sleep 0.05
done
echo "   held by process $holder; nimbal lock test 79: $("$nimbal" lock test 79)"
kill "$holder" && wait "$holder" 2>/dev/null || true
echo "   after the holder ended: $("$nimbal" lock test 79)"
# The lock's set outlives every process; this one was the demo's own.
key=$(printf '0x%08x' $(( (79 << 24) | (($(stat -c %d /tmp) & 0xff) << 16) | ($(stat -c %i /tmp) & 0xffff) )))
ipcrm -S "$key" 2>/dev/null || true

scripts/demo_broadcast.sh "$sandbox"
