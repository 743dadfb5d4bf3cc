# Cross-builds the 64-bit Windows programs with Debian's mingw-w64 compilers.
set(OST_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Tests run under wine64: the script finds wine64 and uses the WINEPREFIX of the test run.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run.sh)
