# A short run of every fuzz target, seeds first, as part of the tests. The
# targets need clang and its libFuzzer runtime; without them this is skipped.
# They are built by a nested clang build in <build>/fuzz-smoke.
find_program(VITRINE_CLANG clang)
find_program(VITRINE_CLANGXX clang++)
if(NOT VITRINE_CLANG OR NOT VITRINE_CLANGXX)
  message(STATUS "clang not found: the fuzz smoke run is skipped")
  return()
endif()
set(probe "${CMAKE_BINARY_DIR}/fuzz-smoke-probe.cpp")
file(WRITE "${probe}" "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
execute_process(COMMAND "${VITRINE_CLANGXX}" -fsanitize=fuzzer,address,undefined "${probe}" -o "${CMAKE_BINARY_DIR}/fuzz-smoke-probe"
  RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
if(NOT probe_result EQUAL 0)
  message(STATUS "clang cannot build libFuzzer targets (libclang-rt-dev missing?): the fuzz smoke run is skipped")
  return()
endif()

set(VITRINE_FUZZ_SECONDS 10 CACHE STRING "Seconds each fuzz target runs in the tests")
include(ExternalProject)
set(fuzz_dir "${CMAKE_BINARY_DIR}/fuzz-smoke")
ExternalProject_Add(fuzz_smoke_targets
  SOURCE_DIR "${CMAKE_SOURCE_DIR}"
  BINARY_DIR "${fuzz_dir}"
  CMAKE_ARGS -DCMAKE_C_COMPILER=${VITRINE_CLANG} -DCMAKE_CXX_COMPILER=${VITRINE_CLANGXX}
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVITRINE_BUILD_FUZZ=ON -DVITRINE_BUILD_TESTS=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build "${fuzz_dir}" --parallel 2 --target fuzz_json fuzz_plist fuzz_url fuzz_redaction
    fuzz_redaction_values fuzz_redaction_nesting
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

# The secret scan is linear in its input: its seeds hold 1 MiB texts of the
# shapes that once made it quadratic, and no input may take 10 seconds.
set(fuzz_input_seconds_redaction 10)
set(fuzz_input_seconds_redaction_values 10)
set(fuzz_input_seconds_redaction_nesting 10)
set(fuzz_dictionary_redaction_values "${CMAKE_SOURCE_DIR}/fuzz/redaction_values.dict")
foreach(name json plist url redaction redaction_values redaction_nesting)
  if(NOT DEFINED fuzz_seconds_${name})
    set(fuzz_seconds_${name} ${VITRINE_FUZZ_SECONDS})
  endif()
  add_test(NAME fuzz_${name}_smoke
    COMMAND "${CMAKE_SOURCE_DIR}/fuzz/smoke-run" "${fuzz_dir}/fuzz/fuzz_${name}"
      "${CMAKE_SOURCE_DIR}/fuzz/corpus/${name}" ${fuzz_seconds_${name}} ${fuzz_input_seconds_${name}}
      ${fuzz_dictionary_${name}})
  set_tests_properties(fuzz_${name}_smoke PROPERTIES LABELS fuzz)
endforeach()
