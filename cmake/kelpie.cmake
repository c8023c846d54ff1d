# Build helpers shared by every folder.

set(KELPIE_GENHDR ${CMAKE_BINARY_DIR}/genhdr)
file(MAKE_DIRECTORY ${KELPIE_GENHDR})

# Version and build date, one header for all that show them (rewritten only when they change).
set(KELPIE_VERSION "0.1.0" CACHE STRING "Firmware version in the banner")
string(TIMESTAMP KELPIE_BUILD_DATE "%Y-%m-%d" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/kelpie_build.h.in ${KELPIE_GENHDR}/kelpie_build.h @ONLY)

# Flags of firmware code: no exceptions or RTTI, sections for --gc-sections, the house warnings.
add_library(kelpie_firmware INTERFACE)
target_include_directories(kelpie_firmware INTERFACE ${CMAKE_SOURCE_DIR} ${KELPIE_GENHDR})
target_compile_options(kelpie_firmware INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
    -ffunction-sections -fdata-sections
    -Wall -Wextra -Wshadow -Wundef -Wdouble-promotion
    $<$<BOOL:${KELPIE_WERROR}>:-Werror>)
if(KELPIE_HOST)
    target_compile_definitions(kelpie_firmware INTERFACE KELPIE_HOST=1)
else()
    target_compile_definitions(kelpie_firmware INTERFACE KELPIE_M0PLUS=1)
endif()

# Host programs and tests: the full standard library, exceptions allowed.
add_library(kelpie_hostcode INTERFACE)
target_include_directories(kelpie_hostcode INTERFACE ${CMAKE_SOURCE_DIR} ${KELPIE_GENHDR})
target_compile_options(kelpie_hostcode INTERFACE -Wall -Wextra -Wshadow
    $<$<BOOL:${KELPIE_WERROR}>:-Werror>)
target_compile_definitions(kelpie_hostcode INTERFACE KELPIE_HOST=1)

if(KELPIE_HOST AND NOT KELPIE_FUZZ AND NOT TARGET gtest)
    # Debian ships GoogleTest as sources; build them here so they match the 32-bit flags.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(KELPIE_SANITIZE)
        target_compile_options(gtest PRIVATE -O0)
        target_compile_options(gtest_main PRIVATE -O0)
    endif()
endif()
if(KELPIE_SANITIZE)
    add_custom_target(kelpie_unit_all)
endif()

# kelpie_unit_test(NAME SOURCES a.cpp ... LIBS lib ...): GoogleTest program registered as unit.NAME,
# and as asan.unit.NAME over the sanitizer build's copy (built by its kelpie_unit_all). There the
# test code compiles unoptimised, five times quicker; the firmware it links is the simulator's.
function(kelpie_unit_test name)
    if(NOT KELPIE_HOST OR KELPIE_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(unit_${name} ${ARG_SOURCES})
    target_link_libraries(unit_${name} PRIVATE ${ARG_LIBS} kelpie_hostcode gtest_main gtest)
    add_test(NAME unit.${name} COMMAND unit_${name})
    set_tests_properties(unit.${name} PROPERTIES TIMEOUT 120)
    if(KELPIE_SANITIZE)
        target_compile_options(unit_${name} PRIVATE -O0)
        add_dependencies(kelpie_unit_all unit_${name})
    else()
        file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
        add_test(NAME asan.unit.${name} COMMAND ${KELPIE_SANITIZE_DIR}/${rel}/unit_${name})
        set_tests_properties(asan.unit.${name} PROPERTIES TIMEOUT 120)
    endif()
endfunction()

# kelpie_add_test(NAME COMMAND ... [WORKING_DIRECTORY d | IN_TMPDIR] [TIMEOUT s]
# [ENVIRONMENT V=x ...]): any other test program or script. IN_TMPDIR runs it inside its
# temporary directory.
function(kelpie_add_test name)
    if(NOT KELPIE_HOST OR KELPIE_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "IN_TMPDIR" "WORKING_DIRECTORY;TIMEOUT" "COMMAND;ENVIRONMENT" ${ARGN})
    if(NOT ARG_WORKING_DIRECTORY)
        set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(cd "")
    if(ARG_IN_TMPDIR)
        set(cd --cd)
    endif()
    # Each run gets its own temporary directory, removed when it ends.
    add_test(NAME ${name} COMMAND sh ${CMAKE_SOURCE_DIR}/tools/with-tmpdir.sh ${cd} ${ARG_COMMAND}
        WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    if(ARG_ENVIRONMENT)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
endfunction()

# The sanitizer build (build-sanitize/, KELPIE_SANITIZE=ON): the host build registers the Python
# and system tests once more over its simulator as asan.py.AREA and asan.system.NAME.
set(KELPIE_SANITIZE_DIR ${CMAKE_SOURCE_DIR}/build-sanitize CACHE PATH
    "Binary directory of the sanitizer build")

# kelpie_fuzz_target(NAME SOURCES ... LIBS ... [CORPUS dir]): built by the fuzzing build
# (build-fuzz/, clang, 32-bit, ASan and UBSan); the host build registers a short run as fuzz.NAME.
set(KELPIE_FUZZ_DIR ${CMAKE_SOURCE_DIR}/build-fuzz CACHE PATH "Binary directory of the fuzzing build")
if(KELPIE_FUZZ)
    add_custom_target(kelpie_fuzz_all)
endif()
function(kelpie_fuzz_target name)
    cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    if(KELPIE_FUZZ)
        add_executable(fuzz_${name} ${ARG_SOURCES})
        target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS} kelpie_hostcode)
        target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        add_dependencies(kelpie_fuzz_all fuzz_${name})
    elseif(KELPIE_HOST)
        file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
        set(corpus "")
        if(ARG_CORPUS)
            set(corpus ${ARG_CORPUS})
        endif()
        add_test(NAME fuzz.${name}
            COMMAND ${CMAKE_SOURCE_DIR}/tools/run-fuzz.sh ${KELPIE_FUZZ_DIR}/${rel}/fuzz_${name}
                    ${CMAKE_CURRENT_BINARY_DIR}/fuzz-${name}-corpus ${corpus})
        set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 120)
    endif()
endfunction()

# In the fuzzing build every firmware library also carries the sanitizers and fuzzer coverage.
if(KELPIE_FUZZ)
    target_compile_options(kelpie_firmware INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
    target_compile_definitions(kelpie_firmware INTERFACE KELPIE_FUZZING=1)
endif()
