# What every target of the project is compiled with.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

find_program(CMAKE_CXX_COMPILER_LAUNCHER ccache)

add_compile_options(
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Wold-style-cast
  # Every member has a default, so a designated initialiser may leave some out.
  -Wno-missing-field-initializers
  # Log lines name their source file relative to the project.
  -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

# Sets `variable` to the C++ sources in and below the given folders.
function(voxtra_sources variable)
  list(TRANSFORM ARGN APPEND "/*.cpp" OUTPUT_VARIABLE patterns)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()

# A static library of the sources given. A folder whose sources are still to come gets one that holds nothing yet.
function(voxtra_library name)
  if(NOT ARGN)
    set(ARGN ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${ARGN})
endfunction()
