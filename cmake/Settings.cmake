# What every target of the project is compiled with.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# ccache sees paths relative to the source tree and ignores the build folder, so that every clone and work tree of the
# project shares one cache.
find_program(VOXTRA_CCACHE ccache)
if(VOXTRA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=true ${VOXTRA_CCACHE})
endif()

add_compile_options(
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Wold-style-cast
  # Every member has a default, so a designated initialiser may leave some out.
  -Wno-missing-field-initializers
  # Log lines name their source file relative to the project.
  -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

# Warnings are errors for the linker too, where it can tell.
if(NOT WIN32)
  add_link_options(-Wl,--fatal-warnings)
endif()

if(WIN32)
  # Windows 7 and later; the Windows headers bring neither min and max macros nor the rarely used APIs.
  add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
endif()

# Sets `variable` to the C++ sources in and below the given folders.
function(voxtra_sources variable)
  list(TRANSFORM ARGN APPEND "/*.cpp" OUTPUT_VARIABLE patterns)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()
