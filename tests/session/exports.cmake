# Fails unless the shared library given as LIBRARY defines exactly the two entry points for others to use.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+ [TDBRV] [^\n]+" exported "${symbols}")
list(TRANSFORM exported REPLACE "^.* " "")
list(SORT exported)
if(NOT exported STREQUAL "getVoxtra;releaseVoxtra")
  message(FATAL_ERROR "the library exports: ${exported}")
endif()
