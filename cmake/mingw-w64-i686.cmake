# Cross-builds the libraries for 32-bit Windows with MinGW-w64 and its POSIX thread model, which std::thread needs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(VOXTRA_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VOXTRA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VOXTRA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VOXTRA_MINGW_TRIPLET}-windres)

# Libraries and headers come from the target's tree only (zlib from libz-mingw-w64-dev); tools from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VOXTRA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime stays in its own DLLs: records and exceptions cross between our DLLs and the host's, and
# that needs one copy of the runtime and its unwinder, not one inside each DLL.
