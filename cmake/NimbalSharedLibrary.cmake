# libNimbalBridge.so: the objects of every component archive, hidden
# visibility, only the names marked NIMBAL_EXPORT in the dynamic symbol table.
get_property(_components GLOBAL PROPERTY NIMBAL_COMPONENTS)
get_property(_external GLOBAL PROPERTY NIMBAL_EXTERNAL_DEPENDENCIES)
list(REMOVE_DUPLICATES _external)
set(_objects)
foreach(_c IN LISTS _components)
    list(APPEND _objects $<TARGET_OBJECTS:${_c}>)
endforeach()
add_library(NimbalBridge SHARED ${_objects})
target_link_libraries(NimbalBridge PRIVATE nimbal_options ${_external})
foreach(_c IN LISTS _components)
    add_dependencies(NimbalBridge ${_c})
    target_include_directories(NimbalBridge PUBLIC
        $<BUILD_INTERFACE:$<TARGET_PROPERTY:${_c},SOURCE_DIR>/include>)
endforeach()
target_include_directories(NimbalBridge INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# The public headers are C++17; a consumer's target gets at least that.
target_compile_features(NimbalBridge INTERFACE cxx_std_17)
# Never unmapped once loaded: the threads that collect started children and
# bring them to the front run the library's code for as long as the children
# do, also after a host has unloaded the library.
target_link_options(NimbalBridge PRIVATE -Wl,--no-undefined -Wl,-z,nodelete
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/libNimbalBridge.map)
set_property(TARGET NimbalBridge APPEND PROPERTY LINK_DEPENDS
    ${PROJECT_SOURCE_DIR}/cmake/libNimbalBridge.map)
set_target_properties(NimbalBridge PROPERTIES
    LINKER_LANGUAGE CXX
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    EXPORT_NAME NimbalBridge)
add_library(NimbalBridge::NimbalBridge ALIAS NimbalBridge)
