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
    lintian
    devscripts
    g++-aarch64-linux-gnu
    qemu-user-static
    libstdc++6:arm64
    libsystemd-dev:arm64
    libplist-dev:arm64
    libutf8proc-dev:arm64
    uuid-dev:arm64
    libx11-dev:arm64
    libssl-dev:arm64
    libgtest-dev:arm64
    libgmock-dev:arm64
)

# The :arm64 packages above need dpkg to know the architecture, and apt
# needs its lists once it does.
foreign_architecture=arm64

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
add_arch=()
if ! dpkg --print-foreign-architectures | grep -qxF "$foreign_architecture"; then
    add_arch=(dpkg --add-architecture "$foreign_architecture")
fi
if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    [ ${#add_arch[@]} -eq 0 ] || "${add_arch[@]}"
    apt-get update
    "${cmd[@]}"
else
    echo "setup: run as root:"
    echo "  ${add_arch[*]}${add_arch[*]:+ && }apt-get update && ${cmd[*]}"
    exit 1
fi
