#!/usr/bin/env bash
# Builds the Debian package from a release build (build/release, installed
# under /usr) and checks it without installing it: the package is extracted
# into a scratch folder and its `nimbal --version` is run there against the
# extracted library, and apt-get simulates the installation to show that its
# Depends resolve on this machine.
#   scripts/package.sh     (the package lands in build/release/)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(( $(nproc) < 3 ? $(nproc) : 3 ))
build=build/release

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DNIMBAL_BUILD_TESTS=OFF -DNIMBAL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
rm -f "$build"/nimbalbridge_*.deb
# CPack says that the bus client libraries carry no version in their
# soname: on purpose (bus/README.md), so its output is shown only on failure.
if ! (cd "$build" && cpack -G DEB >cpack.log 2>&1); then
    cat "$build/cpack.log" >&2
    exit 1
fi
deb=$(ls "$build"/nimbalbridge_*.deb)
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
echo "== $deb"
dpkg-deb -f "$deb" Package Version Architecture Depends

check() {
    if ! "$@"; then
        echo "package: check failed: $*" >&2
        exit 1
    fi
}

# The runtime packages that the shared objects need must all be named.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(sed -E 's/ \([^)]*\)//g; s/, /\n/g' <<<"$depends")
for needed in libc6 libgcc-s1 libstdc++6 libsystemd0 libplist3 libutf8proc2 libuuid1 libx11-6; do
    check grep -qxF "$needed" <<<"$names"
done

scratch=$(mktemp -d /tmp/nimbal-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/tree"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir="$scratch/tree/usr/lib/$multiarch"
echo "== contents"
(cd "$scratch/tree" && find . -type f -o -type l | sort | sed 's/^\./   /')
for file in usr/bin/nimbal usr/share/man/man1/nimbal.1.gz \
    "usr/lib/$multiarch/libNimbalBridge.so.10" "usr/lib/$multiarch/libNimbalMessage4.so" \
    "usr/lib/$multiarch/libNimbalMessage5.so" usr/include/NimbalBridge/logger.h \
    "usr/lib/$multiarch/cmake/NimbalBridge/NimbalBridgeConfig.cmake" \
    "usr/lib/$multiarch/pkgconfig/nimbalbridge.pc"; do
    check [ -e "$scratch/tree/$file" ]
done

check cmp -s <(zcat "$scratch/tree/usr/share/man/man1/nimbal.1.gz") docs/nimbal.1

echo "== the extracted tool, with the extracted library"
export HOME="$scratch/home"
mkdir -p "$HOME"
nimbal="$scratch/tree/usr/bin/nimbal"
# Every library of ours must come from the extracted tree, none from the system.
loaded=$(LD_LIBRARY_PATH="$libdir" ldd "$nimbal" "$libdir/libNimbalBridge.so.10" | grep Nimbal)
echo "$loaded" | sed 's/^[[:space:]]*/   /'
check [ -z "$(grep -v "$libdir/" <<<"$loaded")" ]
version=$(LD_LIBRARY_PATH="$libdir" "$nimbal" --version)
echo "   $version"
check [ "$version" = "nimbal 10.0.0.163" ]
check [ "$(LD_LIBRARY_PATH="$libdir" "$nimbal" home)" = "$HOME" ]

echo "== apt-get install --simulate (nothing is installed)"
apt-get install --simulate --no-install-recommends "$deb" | grep -E '^(Inst|Conf) ' | sed 's/^/   /'
check apt-get install --simulate --no-install-recommends -qq "$deb" >/dev/null
echo "== package: all checks passed"
