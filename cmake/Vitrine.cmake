# Start-up cost: a program maps only the libraries it uses (--as-needed), and
# relative relocations are packed (-z pack-relative-relocs) so the loader
# has less to read and apply.
add_link_options(LINKER:--as-needed LINKER:-O1 LINKER:-z,pack-relative-relocs)
# Every shared library in one folder: a program's run path then names one
# folder, and the loader looks for each library there once, not in every
# library's own folder in turn.
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib")
# An installed tree (cmake --install, docs/kiosk-session.md) stands on its
# own: programs in bin/ find the libraries in lib/ beside it, and libraries
# find each other, by run paths relative to themselves.
set(VITRINE_INSTALL_LIBRARY_RPATH "$ORIGIN")
set(VITRINE_INSTALL_PROGRAM_RPATH "$ORIGIN/../lib")

# vitrine_library(<target> [SOURCES <globs>...] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...]
#                 [TESTS <globs>...] [TEST_DEPS ...])
#
# One shared library per folder: public headers in include/, sources found by
# the SOURCES globs (default src/*.cpp, recursively). With no sources yet the
# target is an INTERFACE library so dependants still configure and link.
# Tests (default tests/*.cpp) become one GoogleTest executable, each test
# registered with CTest and labelled with the executable's name.
function(vitrine_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
endfunction()

function(vitrine_library target)
  cmake_parse_arguments(ARG "NO_TESTS" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS;TESTS;TEST_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES "src/*.cpp")
  endif()
  set(srcs)
  foreach(pattern IN LISTS ARG_SOURCES)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${pattern}")
    list(APPEND srcs ${found})
  endforeach()
  if(srcs)
    add_library(${target} SHARED ${srcs})
    target_include_directories(${target}
      PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
      PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    # A library's calls to its own functions bind inside it: no symbol
    # look-ups for them when it is loaded. Every symbol it uses must come
    # from what it links (--no-undefined): a call by name of a library
    # loaded at first use, which nothing links, fails here.
    target_link_options(${target} PRIVATE LINKER:-Bsymbolic-functions LINKER:--no-undefined)
    vitrine_warnings(${target})
    # Built with it too: every library sits in one folder in the build as well.
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${VITRINE_INSTALL_LIBRARY_RPATH}"
                                               BUILD_WITH_INSTALL_RPATH ON)
    # OPTIONAL: a build of the application alone installs the libraries it built.
    install(TARGETS ${target} LIBRARY DESTINATION lib OPTIONAL)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC_DEPS})
  endif()

  if(VITRINE_BUILD_TESTS AND NOT ARG_NO_TESTS)
    if(NOT ARG_TESTS)
      set(ARG_TESTS "tests/*.cpp")
    endif()
    vitrine_tests(${target} SOURCES ${ARG_TESTS} DEPS ${target} ${ARG_TEST_DEPS})
  endif()
endfunction()

# vitrine_tests(<name> SOURCES <globs>... DEPS ...): <name>_tests, if any source matches.
function(vitrine_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(tests)
  foreach(pattern IN LISTS ARG_SOURCES)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${pattern}")
    list(APPEND tests ${found})
  endforeach()
  if(NOT tests)
    return()
  endif()
  add_executable(${name}_tests ${tests})
  target_include_directories(${name}_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests"
    "${CMAKE_SOURCE_DIR}/testing")
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} vitrine_testing GTest::gmock)
  vitrine_warnings(${name}_tests)
  # Each test is labelled with its executable's name (ctest -L Kerrow_tests).
  # Suites named Serial... (tests that set the machine's clock) run alone:
  # CTest starts nothing else while one of their tests runs.
  set(properties ENVIRONMENT "VITRINE_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}" LABELS "${name}_tests")
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST TEST_FILTER "-Serial*" PROPERTIES ${properties})
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST TEST_FILTER "Serial*"
    PROPERTIES ${properties} RUN_SERIAL TRUE)
endfunction()

# vitrine_compile_fail_tests(<name> SOURCE <file> DEPS <targets>... CASES <n>... EXPECT <regex>...)
#
# A source that must stop the build in each of its numbered cases. Built as
# is (MISDECLARED=0) it is part of the test build, so the file itself stays
# sound; each case <n> is a test <name>_<n> that builds the source with
# MISDECLARED=<n> outside the normal build and passes when the compiler says
# what EXPECT says (one regex for all cases, or one per case). The tests
# share one lock: two builds must not run in one tree at once.
function(vitrine_compile_fail_tests name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS;CASES;EXPECT" ${ARGN})
  if(NOT VITRINE_BUILD_TESTS)
    return()
  endif()
  add_library(${name} OBJECT ${ARG_SOURCE})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_compile_definitions(${name} PRIVATE MISDECLARED=0)
  vitrine_warnings(${name})
  list(LENGTH ARG_EXPECT expectations)
  set(index 0)
  foreach(case IN LISTS ARG_CASES)
    set(expect "${ARG_EXPECT}")
    if(expectations GREATER 1)
      list(GET ARG_EXPECT ${index} expect)
    endif()
    math(EXPR index "${index} + 1")
    add_library(${name}_${case} OBJECT EXCLUDE_FROM_ALL ${ARG_SOURCE})
    target_link_libraries(${name}_${case} PRIVATE ${ARG_DEPS})
    target_compile_definitions(${name}_${case} PRIVATE MISDECLARED=${case})
    add_test(NAME ${name}_${case}
      COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${name}_${case})
    set_tests_properties(${name}_${case} PROPERTIES
      PASS_REGULAR_EXPRESSION "${expect}" RESOURCE_LOCK vitrine_build_tree TIMEOUT 300)
  endforeach()
endfunction()
