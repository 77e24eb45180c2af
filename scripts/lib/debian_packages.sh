# shellcheck shell=bash
# Makes the Debian packages of one architecture from a tree installed under
# /usr, the way debhelper would from packaging/ (a debian/ folder in all but
# name): the files split by each package's .install list, the binaries
# stripped into -dbgsym packages, the copyright, changelog, lintian overrides,
# ldconfig trigger and shlibs file added, Depends from dpkg-shlibdeps and the
# control file from dpkg-gencontrol. Sourced by scripts/package.sh.

# The names of the binary packages in packaging/control, in order.
binary_packages() {
    sed -n 's/^Package: //p' packaging/control
}

# The ELF files under a folder, one a line.
elf_files() {
    find "$1" -type f -print0 | while IFS= read -r -d '' file; do
        if [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
            echo "$file"
        fi
    done
}

# Moves the paths that packaging/PACKAGE.install names out of the staged
# tree STAGE into the package's tree TREE. A line "? PATH" names a path that
# may be missing; every other path must be there.
split_out() {
    local package=$1 stage=$2 tree=$3 multiarch=$4 line optional pattern path found
    while IFS= read -r line; do
        case $line in '' | '#'*) continue ;; esac
        optional=false
        if [ "${line#\? }" != "$line" ]; then
            optional=true
            line=${line#\? }
        fi
        pattern=${line//@MULTIARCH@/$multiarch}
        found=false
        for path in "$stage"/$pattern; do
            [ -e "$path" ] || [ -L "$path" ] || continue
            found=true
            mkdir -p "$tree/$(dirname "${path#"$stage"/}")"
            mv "$path" "$tree/${path#"$stage"/}"
        done
        if ! $found && ! $optional; then
            echo "package: $package: nothing installed at $pattern" >&2
            return 1
        fi
    done <"packaging/$package.install"
}

# Strips every ELF file of TREE as dh_strip does and keeps its debug
# information under usr/lib/debug/.build-id in DEBUG_TREE.
strip_into() {
    local tree=$1 debug_tree=$2 objcopy=$3 strip=$4 file id target
    for file in $(elf_files "$tree"); do
        id=$(readelf -n "$file" | sed -n 's/^ *Build ID: *//p')
        if [ -z "$id" ]; then
            echo "package: $file has no build id" >&2
            return 1
        fi
        target="$debug_tree/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
        mkdir -p "$(dirname "$target")"
        "$objcopy" --only-keep-debug --compress-debug-sections "$file" "$target"
        chmod 0644 "$target"
        case $file in
        *.so | *.so.*) "$strip" --remove-section=.comment --remove-section=.note \
            --strip-unneeded "$file" ;;
        *) "$strip" --remove-section=.comment --remove-section=.note "$file" ;;
        esac
        echo "$id" >>"$debug_tree.build-ids"
    done
}

# Modes as Debian installs them: shared objects are not executable.
fix_modes() {
    local tree=$1
    find "$tree" -type d -exec chmod 0755 {} +
    find "$tree" -type f \( -name '*.so' -o -name '*.so.*' \) -exec chmod 0644 {} +
}

# The copyright, the changelog, the lintian overrides of PACKAGE.
add_documents() {
    local package=$1 tree=$2
    install -D -m 0644 packaging/copyright "$tree/usr/share/doc/$package/copyright"
    gzip -9nc packaging/changelog >"$tree/usr/share/doc/$package/changelog.gz"
    chmod 0644 "$tree/usr/share/doc/$package/changelog.gz"
    if [ -f "packaging/$package.lintian-overrides" ]; then
        install -D -m 0644 "packaging/$package.lintian-overrides" \
            "$tree/usr/share/lintian/overrides/$package"
    fi
}

# DEBIAN/triggers, DEBIAN/shlibs and DEBIAN/md5sums of PACKAGE.
add_control_files() {
    local package=$1 tree=$2 version=$3 soversion=$4
    mkdir -p "$tree/DEBIAN"
    if [ -f "packaging/$package.triggers" ]; then
        install -m 0644 "packaging/$package.triggers" "$tree/DEBIAN/triggers"
    fi
    if [ -f "packaging/$package.shlibs" ]; then
        sed "s/@VERSION@/$version/g; s/@SOVERSION@/$soversion/g" "packaging/$package.shlibs" \
            >"$tree/DEBIAN/shlibs"
        chmod 0644 "$tree/DEBIAN/shlibs"
    fi
}

add_md5sums() {
    local tree=$1
    (cd "$tree" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | sort -z |
        xargs -0r md5sum >DEBIAN/md5sums)
    chmod 0644 "$tree/DEBIAN/md5sums"
    [ -s "$tree/DEBIAN/md5sums" ] || rm "$tree/DEBIAN/md5sums"
}

# The control file of the -dbgsym package of PACKAGE, as debhelper writes it.
write_dbgsym_control() {
    local package=$1 tree=$2 version=$3 arch=$4 size
    size=$(du -sk --exclude=DEBIAN "$tree" | cut -f1)
    cat >"$tree/DEBIAN/control" <<EOF
Package: $package-dbgsym
Source: nimbalbridge
Version: $version
Auto-Built-Package: debug-symbols
Architecture: $arch
Maintainer: $(sed -n 's/^Maintainer: //p' packaging/control)
Installed-Size: $size
Depends: $package (= $version)
Section: debug
Priority: optional
Multi-Arch: same
Description: debug symbols for $package
Build-Ids: $(sort "$tree.build-ids" | tr '\n' ' ' | sed 's/ $//')
EOF
}

# Makes every package of ARCH from the build folder BUILD into OUT.
#   make_packages ARCH BUILD OUT WORK
make_packages() {
    local arch=$1 build=$2 out=$3 work=$4
    local multiarch cross="" version soversion stage package tree debug
    multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
    if [ "$arch" != "$(dpkg --print-architecture)" ]; then
        cross="$multiarch-"
    fi
    version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
    soversion=${version%%.*}
    stage="$work/stage"
    rm -rf "$work"
    mkdir -p "$work/source/debian" "$out"
    DESTDIR="$stage" cmake --install "$build" >/dev/null
    # dpkg-gencontrol and dpkg-shlibdeps work in a source folder's debian/.
    cp packaging/control packaging/changelog "$work/source/debian/"
    sed "s/@VERSION@/$version/g; s/@SOVERSION@/$soversion/g" packaging/libnimbalbridge10.shlibs \
        >"$work/source/debian/shlibs.local"
    for package in $(binary_packages); do
        split_out "$package" "$stage" "$work/$package" "$multiarch"
    done
    local left
    left=$(cd "$stage" && find . ! -type d)
    if [ -n "$left" ]; then
        echo "package: installed files that no package takes:" >&2
        echo "$left" >&2
        return 1
    fi
    for package in $(binary_packages); do
        tree="$work/$package"
        debug="$work/$package-dbgsym"
        strip_into "$tree" "$debug" "${cross}objcopy" "${cross}strip"
        fix_modes "$tree"
        add_documents "$package" "$tree"
        add_control_files "$package" "$tree" "$version" "$soversion"
        local elves
        elves=$(elf_files "$tree")
        : >"$work/source/debian/$package.substvars"
        if [ -n "$elves" ]; then
            # The library package needs nothing of itself. The bus client
            # libraries' names hold no version for a shlibs entry, which
            # dpkg-shlibdeps says for every binary; they come with the
            # bridge itself, so that warning alone is not shown.
            # shellcheck disable=SC2086
            (cd "$work/source" && dpkg-architecture -a"$arch" -c \
                dpkg-shlibdeps -T"debian/$package.substvars" -x"$package" \
                -l"$work/libnimbalbridge10/usr/lib/$multiarch" $elves) 2>&1 |
                { grep -vE "name and version from library name 'libNimbalMessage[45]\.so'" || true; } >&2
        fi
        (cd "$work/source" && dpkg-architecture -a"$arch" -c \
            dpkg-gencontrol -p"$package" -P"$tree" -T"debian/$package.substvars")
        add_md5sums "$tree"
        dpkg-deb --root-owner-group -Zxz --build "$tree" "$out" >/dev/null
        if [ -d "$debug" ]; then
            mkdir -p "$debug/DEBIAN" "$debug/usr/share/doc"
            ln -s "$package" "$debug/usr/share/doc/$package-dbgsym"
            fix_modes "$debug"
            write_dbgsym_control "$package" "$debug" "$version" "$arch"
            add_md5sums "$debug"
            dpkg-deb --root-owner-group -Zxz --build "$debug" "$out" >/dev/null
        fi
    done
}
