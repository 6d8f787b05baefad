# Fails unless the benchmarks given as BENCH print Google Benchmark's JSON on stdout when asked for it, with the
# ratios to BareUdp on stderr beside it.
execute_process(COMMAND ${BENCH} "--benchmark_filter=^(BareUdp|JitterPutGet)$" --benchmark_min_time=0.01
                        --benchmark_format=json
                OUTPUT_VARIABLE output ERROR_VARIABLE errors COMMAND_ERROR_IS_FATAL ANY)
string(JSON cases ERROR_VARIABLE notJson LENGTH "${output}" benchmarks)
if(notJson)
  message(FATAL_ERROR "stdout is not the benchmarks' JSON (${notJson}):\n${output}")
endif()
if(NOT cases EQUAL 2)
  message(FATAL_ERROR "the JSON holds ${cases} cases, not the 2 asked for:\n${output}")
endif()
if(NOT errors MATCHES "CPU time as a multiple of BareUdp[^\n]*\n  BareUdp [^\n]*\n  JitterPutGet ")
  message(FATAL_ERROR "stderr lacks the ratios:\n${errors}")
endif()
