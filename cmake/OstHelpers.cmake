# Shared build settings and the small functions every folder uses to declare its targets.

add_library(ost_warnings INTERFACE)
target_compile_options(ost_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Wcast-align -Wimplicit-fallthrough)
if(OST_WERROR)
  target_compile_options(ost_warnings INTERFACE -Werror)
endif()

if(OST_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(OST_FUZZ)
  # Coverage for libFuzzer everywhere; the fuzz targets add the fuzzer's main themselves.
  # Address sanitizer only: clang 14 cannot combine the undefined-behaviour sanitizer with
  # the fuzzer's coverage in coroutine code ("cannot represent a difference across
  # sections"); undefined behaviour is checked by the GCC sanitizer build.
  add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address)
endif()

# GCC 12 at -O3 (the Release build) reports overlapping or out-of-bounds copies inside
# libstdc++'s own string and vector code where there are none (GCC bugs 105329, 105651);
# test code, with its many string concatenations, meets them. Only tests leave them out.
add_library(ost_test_warnings INTERFACE)
target_link_libraries(ost_test_warnings INTERFACE ost_warnings)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(ost_test_warnings INTERFACE -Wno-array-bounds -Wno-restrict
                                                     -Wno-stringop-overread)
endif()

# ost_add_gtest(name SOURCES a.cpp ... LIBS lib ...)   (or NAME name SOURCES ...)
# A GoogleTest program whose cases are registered with CTest one by one. The test runs in
# the build tree, with OST_BIN_DIR naming the folder of the built programs, OST_EXE_SUFFIX
# their file name suffix (".exe" on Windows) and OST_VCONSOLE_PORT_LIBRARY the virtual
# console's port library.
function(ost_add_gtest)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  set(name ${ARG_NAME})
  if(NOT name)
    list(GET ARG_UNPARSED_ARGUMENTS 0 name)
  endif()
  if(NOT OST_TESTS OR OST_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
                        ost_test_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    OST_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    OST_EXE_SUFFIX="${CMAKE_EXECUTABLE_SUFFIX}"
    OST_VCONSOLE_PORT_LIBRARY="${OST_VCONSOLE_PORT_LIBRARY}"
    OST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # A cross build lists a program's cases when ctest runs, through the emulator, so that
  # building needs no emulator at all.
  if(CMAKE_CROSSCOMPILING)
    set(discovery DISCOVERY_MODE PRE_TEST)
  else()
    set(discovery)
  endif()
  # (A case that calls GTEST_SKIP() prints "[  SKIPPED ]"; the discovered tests carry a
  # SKIP_REGULAR_EXPRESSION for it, so ctest reports such a case as skipped.)
  # The limits are for hangs only: listing the cases of a cross build starts the emulator,
  # whose first start in a new prefix on a busy machine takes tens of seconds.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 300 ${discovery} PROPERTIES TIMEOUT 120)
endfunction()

# ost_skip_test(name REASON text)
# For a test program that cannot be built for this platform: a CTest entry of that name
# that ctest reports as skipped, with the reason in its output (no ';' in it: CMake would
# split the text there).
function(ost_skip_test name)
  cmake_parse_arguments(ARG "" "REASON" "" ${ARGN})
  if(NOT OST_TESTS OR OST_FUZZ)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: ${ARG_REASON}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED: ")
endfunction()

# ost_add_fuzzer(name SOURCES target.cpp ... LIBS lib ... [CORPUS dir])   (or NAME name ...)
# A fuzz target defines LLVMFuzzerTestOneInput. With OST_FUZZ it links libFuzzer's main;
# in every other build it links a small replay driver that runs the seed corpus and a fixed
# set of generated inputs, so the target is exercised by the ordinary test run as well.
function(ost_add_fuzzer)
  cmake_parse_arguments(ARG "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  set(name ${ARG_NAME})
  if(NOT name)
    list(GET ARG_UNPARSED_ARGUMENTS 0 name)
  endif()
  if(NOT OST_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ost_test_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(OST_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_driver.cpp)
    set(corpus_args)
    if(ARG_CORPUS)
      set(corpus_args ${ARG_CORPUS})
    endif()
    add_test(NAME fuzz_replay.${name} COMMAND ${name} ${corpus_args})
    set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 300)
  endif()
  set_property(GLOBAL APPEND PROPERTY OST_FUZZERS ${name})
  if(ARG_CORPUS)
    set_property(GLOBAL APPEND PROPERTY OST_FUZZ_CORPORA "${name}=${ARG_CORPUS}")
  endif()
endfunction()

# ost_add_test_port_library(name DIRECTORY dir SOURCES source...)
# A port access library for tests (a shared library named like the port driver, inpout32, in
# a folder of its own), which the tools are pointed at through OSTREL_PORT_LIBRARY. Its
# sources mark their exports with OST_TEST_PORT_EXPORT, the system's export attribute, and
# use OST_PORT_CALL.
function(ost_add_test_port_library name)
  cmake_parse_arguments(ARG "" "DIRECTORY" "SOURCES" ${ARGN})
  if(NOT OST_TESTS OR OST_FUZZ)
    return()
  endif()
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/platform/include)
  target_link_libraries(${name} PRIVATE ost_test_warnings)
  set_target_properties(${name} PROPERTIES OUTPUT_NAME inpout32 CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${ARG_DIRECTORY} RUNTIME_OUTPUT_DIRECTORY ${ARG_DIRECTORY})
  if(WIN32)
    set_target_properties(${name} PROPERTIES PREFIX "")
    target_compile_definitions(${name} PRIVATE "OST_TEST_PORT_EXPORT=__declspec(dllexport)")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      target_link_options(${name} PRIVATE -Wl,--kill-at)  # plain export names, as a driver's
    endif()
  else()
    target_compile_definitions(${name} PRIVATE
      [[OST_TEST_PORT_EXPORT=__attribute__((visibility("default")))]])
  endif()
endfunction()

# ost_find_package_for(OPTION package args...)
# Looks for the package an optional part needs: required when the option is ON, quietly when
# it is AUTO, not at all when it is OFF.
macro(ost_find_package_for option package)
  if(${option} STREQUAL "ON" OR ${option} STREQUAL "TRUE" OR ${option} STREQUAL "YES"
     OR ${option} STREQUAL "1")
    find_package(${package} ${ARGN} REQUIRED)
  elseif(${option} STREQUAL "AUTO")
    find_package(${package} ${ARGN} QUIET)
  endif()
endmacro()

# ost_resolve_option(OPTION found what needs)
# Turns an ON/OFF/AUTO option into ON or OFF for the rest of the configuration. AUTO becomes
# ON when `found` is true; otherwise the part is skipped with one status line naming what it
# needs. ON without `found` stops the configuration.
macro(ost_resolve_option option found what needs)
  if(${option} STREQUAL "AUTO")
    if("${found}")
      set(${option} ON)
    else()
      set(${option} OFF)
      message(STATUS "Skipping ${what}: ${needs} not found (set ${option}=OFF to silence this)")
    endif()
  elseif(${option})
    if(NOT "${found}")
      message(FATAL_ERROR "${option} is ON but ${needs} was not found: install it or set "
                          "${option}=OFF or AUTO")
    endif()
    set(${option} ON)
  else()
    set(${option} OFF)
  endif()
endmacro()
