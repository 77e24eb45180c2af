#!/usr/bin/env bash
# Builds and runs the whole test suite: once as a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, the suites whose
# concurrency is threads of one process under ThreadSanitizer; the arm64
# cross build with its unit suites under qemu-user; then the example host
# against the installed library, the Debian packages with their checks, the
# style checks and a bounded run of the fuzz targets. First it installs what
# the tests need beyond scripts/setup.sh (scripts/lib/packages.sh), as setup.sh
# does: with apt-get as root, otherwise by printing the command.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/packages.sh
source scripts/lib/packages.sh
ensure_packages test "${build_and_demo_packages[@]}" "${test_packages[@]}"
jobs=$(nproc)

# Run as root, the suites start some programs as other users (nobody, users
# made for a test). Those run staged copies of the build's files from the
# sandbox (tests/README.md), so the build folder is closed to everyone but
# its owner, wherever the project was cloned: a test that starts a program of
# the build as another user without the staging fails here, on any machine.
mkdir -p build
if [ "$(id -u)" -eq 0 ]; then
    chmod 0700 build
    echo "test: build/ is closed to all but root (mode $(stat -c %a build))"
fi

for preset in dev asan tsan; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    # ThreadSanitizer's runtime opens a scratch file (tsan.rodata.<pid>) in
    # TEST_TMPDIR or /tmp at start and removes it at once; a process that a
    # test kills in between leaves it, so it goes in a folder removed here.
    scratch=$(mktemp -d)
    TEST_TMPDIR=$scratch ctest --preset "$preset" -j "$jobs"
    rm -rf "$scratch"
done
scripts/cross_test.sh

sandbox=$(mktemp -d /tmp/nimbal-example-host-XXXXXX)
scripts/example_host.sh "$sandbox"
rm -rf "$sandbox"
scripts/package.sh
scripts/lint.sh
scripts/fuzz.sh 30
