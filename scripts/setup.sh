#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks
# need. As root it runs apt-get; otherwise it prints the command to run.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config git
    libgtest-dev libgmock-dev libbenchmark-dev
    libsystemd-dev libplist-dev libutf8proc-dev uuid-dev
    dbus-daemon dbus-bin libspdlog-dev libfmt-dev python3
    libssl-dev clang clang-format clang-tidy libclang-rt-14-dev
    unicode-data xvfb findutils procps passwd
    bzip2
    dpkg-dev file groff-base
    libx11-dev
    dosfstools e2fsprogs mount
    nlohmann-json3-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi
cmd=(apt-get install -y --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    "${cmd[@]}"
else
    echo "setup: run as root:"
    echo "  apt-get update && ${cmd[*]}"
    exit 1
fi
