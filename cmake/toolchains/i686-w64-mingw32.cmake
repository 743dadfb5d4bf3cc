# Cross-builds the 32-bit Windows programs with Debian's mingw-w64 compilers. 32-bit programs
# cannot run under the wine64 of these machines, so this build has no test emulator.
set(OST_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
