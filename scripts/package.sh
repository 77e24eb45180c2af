#!/usr/bin/env bash
# Builds the Debian packages of the hardened release build for amd64 and
# arm64 (presets release and release-arm64, installed under /usr) and checks
# them without installing them:
#   - lintian on every package, then on all packages of the architecture at
#     once (the checks across the packages of a source run only then): any
#     E: or W: tag fails, except those that packaging/*.lintian-overrides
#     waives, each with its reason above it;
#   - hardening-check on every packaged binary;
#   - the amd64 packages unpacked into a scratch root: their `nimbal` runs
#     against their library, one consumer is built with find_package and one
#     with pkg-config against the root (tests/install/check_install.cmake),
#     and apt-get simulates installing them;
#   - the arm64 packages unpacked: their `nimbal --version` runs under qemu.
#   scripts/package.sh [ARCH...]    (default: amd64 arm64; the packages land
#                                    in build/packages/)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/debian_packages.sh
source scripts/lib/debian_packages.sh
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
out=build/packages
native=$(dpkg --print-architecture)
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(amd64 arm64)
version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
expected_version="nimbal 10.0.0.163"

scratch=$(mktemp -d /tmp/nimbal-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

check() {
    if ! "$@"; then
        echo "package: check failed: $*" >&2
        exit 1
    fi
}

preset_of() {
    if [ "$1" = "$native" ]; then echo release; else echo "release-$1"; fi
}

# The packages of an architecture, debug symbols included.
debs_of() {
    printf '%s\n' "$out"/*_"$version"_"$1".deb
}

# Every override must say why, on the comment lines right above it.
check_override_reasons() {
    local file
    for file in packaging/*.lintian-overrides; do
        if ! awk '/^#/ { reason = 1; next } /^[[:space:]]*$/ { reason = 0; next }
                  { if (!reason) { print FILENAME ": no reason above: " $0; bad = 1 } }
                  END { exit bad }' "$file"; then
            exit 1
        fi
    done
}

# lintian on REPORT's subject; any E: or W: tag fails. lintian leaves its ELF
# caches in TMPDIR; the scratch folder takes them.
lint_packages() {
    local subject=$1 report
    shift
    report=$(TMPDIR="$scratch" lintian --allow-root --tag-display-limit 0 "$@" 2>&1 || true)
    [ -z "$report" ] || sed 's/^/   /' <<<"$report"
    if grep -qE '^[EW]: ' <<<"$report"; then
        echo "package: lintian: $subject has E: or W: tags" >&2
        exit 1
    fi
}

# Each package alone, then all of them on one command line, as an upload is
# checked: only then does lintian run the checks that look across the
# packages of a source (a library's link in its -dev package, say).
run_lintian() {
    local deb names=()
    for deb in "$@"; do
        lint_packages "$(basename "$deb")" "$deb"
        names+=("$(basename "$deb")")
    done
    echo "   together: ${names[*]}"
    lint_packages "the packages together" "$@"
}

# The hardening-check options that packaging/hardening-check.waivers gives
# the packaged file PATH.
hardening_waivers() {
    local path=$1 glob option
    while read -r glob option; do
        case $glob in '' | '#'*) continue ;; esac
        # shellcheck disable=SC2254
        case $path in $glob) echo "$option" ;; esac
    done <packaging/hardening-check.waivers
}

run_hardening_check() {
    local root=$1 file waivers
    for file in $(elf_files "$root"); do
        case $file in */usr/lib/debug/*) continue ;; esac
        mapfile -t waivers < <(hardening_waivers "${file#"$root"/}")
        # Quiet: the disassembly that the stack-clash check asks of the host's
        # objdump fails on a foreign binary and leaves that check "unknown".
        if ! hardening-check --quiet "${waivers[@]}" "$file" >/dev/null 2>&1; then
            hardening-check "${waivers[@]}" "$file" >&2 || true
            echo "package: hardening-check failed on ${file#"$root"}" >&2
            exit 1
        fi
    done
    echo "   hardening-check: every binary passes"
}

# The runtime packages that the shared objects need must all be named, and
# our packages must name each other as Debian's library packages do.
check_depends() {
    local arch=$1 runtime tool dev names
    runtime=$(dpkg-deb -f "$out/libnimbalbridge10_${version}_$arch.deb" Depends)
    names=$(sed -E 's/ \([^)]*\)//g; s/, /\n/g' <<<"$runtime")
    for needed in libc6 libgcc-s1 libstdc++6 libsystemd0 libplist3 libutf8proc2 libuuid1 libx11-6; do
        check grep -qxF "$needed" <<<"$names"
    done
    tool=$(dpkg-deb -f "$out/nimbal_${version}_$arch.deb" Depends)
    check grep -qF "libnimbalbridge10 (>= $version)" <<<"$tool"
    dev=$(dpkg-deb -f "$out/libnimbalbridge-dev_${version}_$arch.deb" Depends)
    check [ "$dev" = "libnimbalbridge10 (= $version)" ]
}

unpack_into() {
    local root=$1 deb
    shift
    for deb in "$@"; do
        dpkg-deb -x "$deb" "$root"
    done
}

check_native_packages() {
    local root="$scratch/root-$native" multiarch libdir nimbal loaded debs
    multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    mapfile -t debs < <(debs_of "$native")
    unpack_into "$root" "${debs[@]}"
    libdir="$root/usr/lib/$multiarch"
    check cmp -s <(zcat "$root/usr/share/man/man1/nimbal.1.gz") docs/nimbal.1

    echo "== the unpacked tool, with the unpacked library"
    export HOME="$scratch/home"
    mkdir -p "$HOME"
    nimbal="$root/usr/bin/nimbal"
    # Every library of ours must come from the unpacked tree, none from the system.
    loaded=$(LD_LIBRARY_PATH="$libdir" ldd "$nimbal" "$libdir/libNimbalBridge.so.10" | grep Nimbal)
    echo "$loaded" | sed 's/^[[:space:]]*/   /'
    check [ -z "$(grep -v "$libdir/" <<<"$loaded")" ]
    check [ "$(LD_LIBRARY_PATH="$libdir" "$nimbal" --version)" = "$expected_version" ]
    check [ "$(LD_LIBRARY_PATH="$libdir" "$nimbal" home)" = "$HOME" ]

    echo "== consumers built against the unpacked packages"
    check cmake -DSYSROOT="$root" -DMULTIARCH="$multiarch" -DWORK_DIR="$scratch/consumer" \
        -DSOURCE_DIR="$PWD/tests/install" -DCXX=c++ -P tests/install/check_install.cmake

    echo "== apt-get install --simulate (nothing is installed)"
    apt-get install --simulate --no-install-recommends "${debs[@]/#/./}" |
        grep -E '^(Inst|Conf) ' | sed 's/^/   /'
    check apt-get install --simulate --no-install-recommends -qq "${debs[@]/#/./}" >/dev/null
}

check_foreign_tool() {
    local arch=$1 root multiarch version_line
    root="$scratch/root-$arch"
    multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
    unpack_into "$root" "$out/libnimbalbridge10_${version}_$arch.deb" "$out/nimbal_${version}_$arch.deb"
    echo "== the unpacked $arch tool under qemu"
    version_line=$(LD_LIBRARY_PATH="$root/usr/lib/$multiarch" \
        "qemu-${multiarch%%-*}-static" "$root/usr/bin/nimbal" --version)
    echo "   $version_line"
    check [ "$version_line" = "$expected_version" ]
}

check_override_reasons
rm -rf "$out"
for arch in "${arches[@]}"; do
    preset=$(preset_of "$arch")
    echo "== $arch: build (preset $preset)"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs" >/dev/null
    make_packages "$arch" "build/$preset" "$out" "$scratch/work-$arch"
    mapfile -t debs < <(debs_of "$arch")
    for deb in "${debs[@]}"; do
        echo "   $deb"
        dpkg-deb -f "$deb" Package Depends | sed 's/^/      /'
    done
    echo "== $arch: lintian"
    run_lintian "${debs[@]}"
    echo "== $arch: hardening"
    unpack_into "$scratch/hardening-$arch" "${debs[@]}"
    run_hardening_check "$scratch/hardening-$arch"
    check_depends "$arch"
    if [ "$arch" = "$native" ]; then
        check_native_packages
    else
        check_foreign_tool "$arch"
    fi
done
echo "== package: all checks passed"
