# What the two MinGW-w64 toolchains share; each sets VOXTRA_MINGW_TRIPLET and CMAKE_SYSTEM_PROCESSOR first. The POSIX
# thread model is the one that std::thread needs.

set(CMAKE_SYSTEM_NAME Windows)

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
