# Runs the programs of a 64-bit Windows build under Wine: CTest and the tests' discovery start each one through
# `wine-run` in the build folder, which gives it the build's own Wine prefix and finds the DLLs it needs: the project's
# and those of the compiler's runtime and of zlib.

find_program(VOXTRA_WINE64 wine64 PATHS /usr/lib/wine REQUIRED)
get_filename_component(VOXTRA_WINE_DIR ${VOXTRA_WINE64} DIRECTORY)
find_program(VOXTRA_WINESERVER NAMES wineserver64 wineserver HINTS ${VOXTRA_WINE_DIR} REQUIRED)

set(folders ${PROJECT_BINARY_DIR}/src)
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT IS_ABSOLUTE ${path})
    message(FATAL_ERROR "the compiler does not know where its ${dll} is")
  endif()
  get_filename_component(path ${path} DIRECTORY)
  file(REAL_PATH ${path} path)
  list(APPEND folders ${path})
endforeach()
get_filename_component(path ${ZLIB_LIBRARY} DIRECTORY)
list(APPEND folders ${path})
list(REMOVE_DUPLICATES folders)
# Wine reads Windows paths; its drive Z: is the root of the build machine's tree.
list(TRANSFORM folders PREPEND "Z:")
list(JOIN folders ";" VOXTRA_WINE_PATH)

set(VOXTRA_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${PROJECT_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)
