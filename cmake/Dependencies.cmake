# The libraries the project builds on, as targets that the folders link.
#
#   Threads::Threads, ZLIB::ZLIB   as CMake finds them
#   Asio::Asio                     standalone Asio, header-only, with the Windows socket libraries where they apply
#   xxHash::xxhash                 xxHash, header-only (XXH_INLINE_ALL), so no build needs its shared library
#
# A cross build must not search the build machine's /usr/include, which holds that machine's C library. The two
# header-only libraries come from there all the same, so a folder in the build tree links to just their headers.

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)

set(VOXTRA_HOST_INCLUDE_DIR /usr/include
    CACHE PATH "Where the build machine keeps the headers of Asio and xxHash for a cross build")

# Sets `variable` to the folder that holds `header` and reaches nothing else of the build machine's.
function(voxtra_header_dir variable header)
  if(NOT CMAKE_CROSSCOMPILING)
    find_path(${variable} ${header} REQUIRED)
    return()
  endif()
  set(dir ${PROJECT_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${dir})
  foreach(entry IN LISTS ARGN)
    set(source ${VOXTRA_HOST_INCLUDE_DIR}/${entry})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "${source} is missing: install the library's -dev package on the build machine")
    endif()
    if(NOT EXISTS ${dir}/${entry})
      file(CREATE_LINK ${source} ${dir}/${entry} SYMBOLIC)
    endif()
  endforeach()
  set(${variable} ${dir} PARENT_SCOPE)
endfunction()

if(NOT TARGET Asio::Asio)
  voxtra_header_dir(VOXTRA_ASIO_INCLUDE_DIR asio.hpp asio.hpp asio)
  add_library(Asio::Asio INTERFACE IMPORTED)
  target_include_directories(Asio::Asio SYSTEM INTERFACE ${VOXTRA_ASIO_INCLUDE_DIR})
  target_compile_definitions(Asio::Asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
  target_link_libraries(Asio::Asio INTERFACE Threads::Threads)
  if(WIN32)
    target_link_libraries(Asio::Asio INTERFACE ws2_32 mswsock)
  endif()
endif()

if(NOT TARGET xxHash::xxhash)
  voxtra_header_dir(VOXTRA_XXHASH_INCLUDE_DIR xxhash.h xxhash.h)
  add_library(xxHash::xxhash INTERFACE IMPORTED)
  target_include_directories(xxHash::xxhash SYSTEM INTERFACE ${VOXTRA_XXHASH_INCLUDE_DIR})
  target_compile_definitions(xxHash::xxhash INTERFACE XXH_INLINE_ALL)
endif()
