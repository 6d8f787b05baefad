# Cross-builds for 64-bit Windows with MinGW-w64, from the same sources as the 32-bit build, so that the libraries
# and their tests can run under Wine on a machine that runs no 32-bit programs.

set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VOXTRA_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
