# Cross-builds for 32-bit Windows with MinGW-w64: the build that a Windows host loads.

set(CMAKE_SYSTEM_PROCESSOR x86)
set(VOXTRA_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
