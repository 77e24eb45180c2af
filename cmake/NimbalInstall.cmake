include(CMakePackageConfigHelpers)
install(TARGETS NimbalBridge EXPORT NimbalBridgeTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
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
file(RELATIVE_PATH NIMBAL_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/nimbalbridge.pc.in ${CMAKE_BINARY_DIR}/nimbalbridge.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/nimbalbridge.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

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

include(${CMAKE_CURRENT_LIST_DIR}/NimbalPackaging.cmake)
