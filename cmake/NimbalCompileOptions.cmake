# Warnings and sanitizers shared by every target of the project.
add_library(nimbal_options INTERFACE)
target_compile_options(nimbal_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -Wno-format-nonliteral -Wno-format-y2k -Wcast-qual
    $<$<BOOL:${NIMBAL_WERROR}>:-Werror>)
target_compile_definitions(nimbal_options INTERFACE _GNU_SOURCE)

# The release build and the packages, with Debian 12's hardening flags:
# checked buffer calls (they need the optimiser), guarded stacks, a read-only
# relocation table bound at load and a position-independent tool.
if(NIMBAL_HARDEN)
    include(CheckPIESupported)
    check_pie_supported()
    add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
    add_compile_options(-fstack-clash-protection)
    # Fortified headers mark calls such as fchownat as must-use, and GCC
    # still warns where the code drops a result on purpose with (void).
    add_compile_options(-Wno-unused-result)
    add_link_options(-Wl,-z,relro,-z,now)
endif()

if(NIMBAL_SANITIZE)
    set(_nimbal_san -fsanitize=${NIMBAL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_compile_options(${_nimbal_san})
    add_link_options(${_nimbal_san})
endif()

# Each folder of the library is one static archive of position-independent
# objects; the shared object takes all of them whole.
function(nimbal_add_component name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name}
        PUBLIC
            $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
            $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
    target_link_libraries(${name} PUBLIC nimbal_options ${ARG_DEPENDS})
    set_property(GLOBAL APPEND PROPERTY NIMBAL_COMPONENTS ${name})
    foreach(_dep IN LISTS ARG_DEPENDS)
        if(NOT _dep MATCHES "^nimbal_")
            set_property(GLOBAL APPEND PROPERTY NIMBAL_EXTERNAL_DEPENDENCIES ${_dep})
        endif()
    endforeach()
    file(GLOB _public_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/include/NimbalBridge/*.h)
    install(FILES ${_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/NimbalBridge)
endfunction()

# Whether the Base64 codec can grow its strings without zero-filling them.
include(${CMAKE_CURRENT_LIST_DIR}/NimbalStringGrowth.cmake)
