# Cross build for Debian arm64 with Debian's cross compiler and the :arm64
# multiarch -dev packages (scripts/setup.sh installs both). Programs built
# here run under qemu-user, which ctest and the test discovery use on their
# own through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_STRIP aarch64-linux-gnu-strip)
set(CMAKE_OBJCOPY aarch64-linux-gnu-objcopy)

# The arm64 libraries live in the host's own multiarch folders, so the
# host's root is the search root; the triplet keeps the amd64 ones out.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The arm64 loader and runtime come from the multiarch packages, so qemu
# needs no -L prefix (whose path rewriting would send a walk that starts at
# "/" into the prefix instead of the real root).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
