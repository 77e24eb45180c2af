# Run with -P; see CMakeLists.txt beside this file. With -DSYSROOT=ROOT
# (and -DMULTIARCH) it checks the Debian packages unpacked into ROOT instead
# of installing the build: the prefix is ROOT/usr and pkg-config reaches it
# through its sysroot, as a cross build reaches a target's root.
file(REMOVE_RECURSE ${WORK_DIR})
if(SYSROOT)
    set(prefix ${SYSROOT}/usr)
    set(libdir ${prefix}/lib/${MULTIARCH})
else()
    set(prefix ${WORK_DIR}/prefix)
    set(libdir ${prefix}/lib)
endif()
# A sanitized library needs consumers built with the same runtime.
set(consumer_flags "")
if(SANITIZE)
    set(consumer_flags "-fsanitize=${SANITIZE}")
endif()
# The consumers look up a home folder: give them one of their own.
set(ENV{HOME} ${WORK_DIR}/home)
file(MAKE_DIRECTORY ${WORK_DIR}/home)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()

if(NOT SYSROOT)
    run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
endif()

# The shared objects under their versioned names, the tool and its manual
# page; the tool runs from the prefix without help (it finds the library
# through its relative run path).
file(GLOB bridge_files LIST_DIRECTORIES false ${libdir}/libNimbalBridge.so*)
foreach(name libNimbalBridge.so libNimbalBridge.so.10 libNimbalBridge.so.10.0.0)
    if(NOT bridge_files MATCHES "/${name}(;|$)")
        message(FATAL_ERROR "${name} not installed: ${bridge_files}")
    endif()
endforeach()
foreach(file bin/nimbal share/man/man1/nimbal.1.gz)
    if(NOT EXISTS ${prefix}/${file})
        message(FATAL_ERROR "${file} not installed")
    endif()
endforeach()
run(${prefix}/bin/nimbal --version)
if(NOT run_output STREQUAL "nimbal 10.0.0.163\n")
    message(FATAL_ERROR "the installed tool printed: ${run_output}")
endif()

file(GLOB headers ${prefix}/include/NimbalBridge/*.h)
list(LENGTH headers count)
if(count EQUAL 0)
    message(FATAL_ERROR "no public headers installed")
endif()
foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    file(WRITE ${WORK_DIR}/alone.cpp "#include <NimbalBridge/${name}>\n")
    run(${CXX} -std=c++17 -Wall -Werror -fsyntax-only -I${prefix}/include ${WORK_DIR}/alone.cpp)
endforeach()

# The consumer asks for C++14: the package itself must raise it to C++17.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/consumer -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_STANDARD=14
    "-DCMAKE_CXX_FLAGS=${consumer_flags}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
if(NOT run_output MATCHES "^/")
    message(FATAL_ERROR "consumer printed no home folder: ${run_output}")
endif()

set(pc_dir ${libdir}/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${pc_dir})
if(SYSROOT)
    set(ENV{PKG_CONFIG_SYSROOT_DIR} ${SYSROOT})
endif()
run(pkg-config --cflags --libs nimbalbridge)
string(STRIP "${run_output}" flags)
# Plain folders: the headers' and the library's, each once, no ".." in them.
if(NOT flags STREQUAL "-I${prefix}/include -L${libdir} -lNimbalBridge")
    message(FATAL_ERROR "pkg-config gave: ${flags}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} -std=c++17 ${consumer_flags} ${SOURCE_DIR}/consumer/main.cpp ${flags} -o ${WORK_DIR}/pc_consumer)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/pc_consumer)
