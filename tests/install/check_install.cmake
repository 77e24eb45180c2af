# Run with -P; see CMakeLists.txt beside this file.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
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

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The shared objects under their versioned names, the tool and its manual
# page; the tool runs from the prefix without help (it finds the library
# through its relative run path).
file(GLOB_RECURSE bridge_files LIST_DIRECTORIES false ${prefix}/lib*/libNimbalBridge.so*)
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

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/consumer -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_FLAGS=${consumer_flags}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
if(NOT run_output MATCHES "^/")
    message(FATAL_ERROR "consumer printed no home folder: ${run_output}")
endif()

file(GLOB_RECURSE pc_files ${prefix}/*/nimbalbridge.pc)
get_filename_component(pc_dir "${pc_files}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(pkg-config --cflags --libs nimbalbridge)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} -std=c++17 ${consumer_flags} ${SOURCE_DIR}/consumer/main.cpp ${flags} -o ${WORK_DIR}/pc_consumer)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${pc_dir}/.. ${WORK_DIR}/pc_consumer)
