# The Debian package of the library, its bus client libraries, headers, CMake
# and pkg-config files, the `nimbal` tool and its manual page, made from a
# release build by `cpack -G DEB` (scripts/package.sh). The build must be
# configured with CMAKE_INSTALL_PREFIX=/usr so that the files land in the
# Debian folders (lib/<multiarch>, share/man).
set(CPACK_PACKAGE_NAME nimbalbridge)
set(CPACK_PACKAGE_VENDOR "NimbalBridge")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Sign-in broadcasts, process log, installer utilities and inter-process locks")
set(CPACK_PACKAGE_DESCRIPTION
    "libNimbalBridge.so is loaded by the suite's installer and application-manager
processes. It broadcasts sign-in and sign-out status on the suite's message
bus, keeps the shared process log Tamis.log, offers the installer's native
utilities and provides crash-safe inter-process locks. The nimbal tool drives
every job of the library from a shell.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "NimbalBridge maintainers <maintainers@nimbalbridge.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the shared objects themselves (dpkg-shlibdeps, package
# dpkg-dev): libsystemd0, libplist3, libutf8proc2, libuuid1, libx11-6,
# libstdc++6, libgcc-s1, libc6. The bus client libraries sit in the package's own
# library folder, where dpkg-shlibdeps has to be told to look.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# `nimbal open` hands URLs to xdg-open, and the broadcasts need a system bus.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, dbus")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/bus ${CMAKE_BINARY_DIR})
# A shlibs file for libNimbalBridge.so.10, and maintainer scripts that run
# ldconfig.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

include(CPack)
