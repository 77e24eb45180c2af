# Sourced by scripts/setup.sh and scripts/test.sh: the Debian packages that
# the project needs, and how they get installed.

# What the build (preset dev, tests and benchmarks compiled) and the demo
# (scripts/demo.sh, with its broadcast on a private bus) need.
build_and_demo_packages=(
    cmake ninja-build g++ pkg-config
    libsystemd-dev libplist-dev libutf8proc-dev uuid-dev libx11-dev
    nlohmann-json3-dev libssl-dev libpcre2-dev
    libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev libfmt-dev
    python3
    dbus-daemon
)

# What only scripts/test.sh needs on top: the sanitizer and fuzzing runtimes
# of clang and the style checks, the programs the suites start (Xvfb, the
# account, mount and mkfs tools, bzip2 for the Unicode test data, a
# journald of the journal mirror's tests' own, zsh for the completion
# test), the
# Debian packaging checks, and the arm64 cross build with its libraries and
# qemu-user.
test_packages=(
    git
    clang clang-format clang-tidy libclang-rt-14-dev
    dbus-bin unicode-data xvfb findutils procps passwd bzip2
    dosfstools e2fsprogs mount systemd
    zsh
    dpkg-dev file groff-base lintian devscripts
    g++-aarch64-linux-gnu qemu-user-static
    libstdc++6:arm64 libsystemd-dev:arm64 libplist-dev:arm64 libutf8proc-dev:arm64
    uuid-dev:arm64 libx11-dev:arm64 libssl-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64
    libpcre2-dev:arm64
)

# Installs those of PACKAGE... that are missing: as root with apt-get (after
# `dpkg --add-architecture` for a foreign :ARCH and `apt-get update`);
# otherwise it prints the command to run as root and fails. Nothing is done
# when every package is there, so it may run before every build.
#   ensure_packages WHO PACKAGE...
ensure_packages() {
    local who=$1 package arch
    shift
    local missing=() add_arch=()
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        echo "$who: all packages present"
        return 0
    fi
    for package in "${missing[@]}"; do
        case $package in *:*) ;; *) continue ;; esac
        arch=${package##*:}
        if [ "$arch" != "$(dpkg --print-architecture)" ] &&
            ! dpkg --print-foreign-architectures | grep -qxF "$arch" &&
            [[ " ${add_arch[*]} " != *" $arch "* ]]; then
            add_arch+=("$arch")
        fi
    done
    local install=(apt-get install -y --no-install-recommends "${missing[@]}")
    if [ "$(id -u)" -eq 0 ]; then
        echo "$who: installing ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        for arch in "${add_arch[@]}"; do
            dpkg --add-architecture "$arch"
        done
        apt-get update
        "${install[@]}"
    else
        local steps=()
        for arch in "${add_arch[@]}"; do
            steps+=("dpkg --add-architecture $arch &&")
        done
        echo "$who: run as root:"
        echo "  ${steps[*]}${steps[*]:+ }apt-get update && ${install[*]}"
        return 1
    fi
}
