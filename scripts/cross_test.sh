#!/usr/bin/env bash
# Cross-builds the library for arm64 (preset arm64: Debian's cross compiler
# and the :arm64 -dev packages) and runs the unit suites of the codec, the
# strings, the files, the log line format and the lock classes under
# qemu-user. Only those suites' programs are built (the build preset names
# them) and the test preset picks their tests. It leaves out the few tests
# that start the arm64 tool as a child (qemu-user runs one program and cannot
# follow its exec without a binfmt handler, which this machine's kernel is
# not given) and the one that caps the address space (qemu maps the guest's
# memory itself); the amd64 runs cover them.
#   scripts/cross_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake --preset arm64 >/dev/null
cmake --build --preset arm64 -j "$jobs"
# A test that fails under the emulator is run once more: one lock class test
# (a set removed under an attached object) failed once in about ten emulated
# runs of these suites, and never natively; the failure stays in the output.
ctest --preset arm64 -j "$jobs" --repeat until-pass:2
