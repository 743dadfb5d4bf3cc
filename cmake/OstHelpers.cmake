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

# ost_add_gtest(name SOURCES a.cpp ... LIBS lib ...)   (or NAME name SOURCES ...)
# A GoogleTest program whose cases are registered with CTest one by one. The test runs in
# the build tree, with OST_BIN_DIR naming the folder of the built programs and
# OST_VCONSOLE_PORT_LIBRARY the virtual console's port library.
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
                        ost_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    OST_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    OST_VCONSOLE_PORT_LIBRARY="${OST_VCONSOLE_PORT_LIBRARY}"
    OST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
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
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ost_warnings)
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
