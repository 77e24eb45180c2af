include(CMakePackageConfigHelpers)
# The include folder comes from the target itself (NimbalSharedLibrary.cmake).
install(TARGETS NimbalBridge EXPORT NimbalBridgeTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT NimbalBridgeTargets NAMESPACE NimbalBridge::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/NimbalBridge)
configure_package_config_file(cmake/NimbalBridgeConfig.cmake.in
    ${CMAKE_BINARY_DIR}/NimbalBridgeConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/NimbalBridge)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/NimbalBridgeConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/NimbalBridgeConfig.cmake
              ${CMAKE_BINARY_DIR}/NimbalBridgeConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/NimbalBridge)
# The pkg-config file names the prefix it is installed under, as Debian's do,
# so its flags hold plain absolute folders. That prefix is known only at
# install time (`cmake --install --prefix`), so the file is written then;
# a scratch root is reached through PKG_CONFIG_SYSROOT_DIR.
set(NIMBAL_PC_PREFIX "@NIMBAL_PC_PREFIX@")
configure_file(cmake/nimbalbridge.pc.in ${CMAKE_BINARY_DIR}/nimbalbridge.pc.in @ONLY)
install(CODE "
    set(NIMBAL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${CMAKE_BINARY_DIR}/nimbalbridge.pc.in\"
        \"${CMAKE_BINARY_DIR}/pkgconfig/nimbalbridge.pc\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
        TYPE FILE FILES \"${CMAKE_BINARY_DIR}/pkgconfig/nimbalbridge.pc\")")

# The tool's manual page, compressed as Debian installs manual pages;
# tests/tool checks the source against `nimbal COMMAND --help`.
set(_manual_page ${PROJECT_SOURCE_DIR}/docs/nimbal.1)
set(_manual_page_gz ${CMAKE_BINARY_DIR}/docs/nimbal.1.gz)
add_custom_command(OUTPUT ${_manual_page_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/docs
    COMMAND gzip -9nc ${_manual_page} > ${_manual_page_gz}
    DEPENDS ${_manual_page}
    VERBATIM)
add_custom_target(nimbal_manual_page ALL DEPENDS ${_manual_page_gz})
install(FILES ${_manual_page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The installed tool finds the library beside it in any prefix, a staged one
# or a package's extracted tree included.
set_property(TARGET nimbal PROPERTY INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

