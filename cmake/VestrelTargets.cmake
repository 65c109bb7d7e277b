# One library per source folder, one test executable per library.
# Sources are the .cpp files directly inside the folder; subfolders are libraries of their own
# unless SUBFOLDERS names them as part of this one.

# The standard headers most of the code includes, parsed once for the libraries and the benchmarks and
# once for the tests (with GoogleTest's) rather than once per file: under the sanitizers a build spends a
# third of its time parsing. Only standard headers, so that what a file includes of our own stays what it
# names.
set(vestrel_standard_headers <algorithm> <cmath> <cstdint> <cstring> <filesystem> <functional> <map> <memory>
    <new> <string> <string_view> <utility> <vector>)

# Gives the target the precompiled standard headers. Every library and benchmark of a tree is compiled
# with the same options, so the first library made builds them and the others read its file (a target
# whose options differ would be told by -Winvalid-pch).
function(vestrel_use_standard_headers target)
  get_property(owner GLOBAL PROPERTY vestrel_standard_headers_owner)
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${vestrel_standard_headers})
    set_property(GLOBAL PROPERTY vestrel_standard_headers_owner ${target})
  endif()
endfunction()

function(vestrel_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;PACKAGES;SUBFOLDERS" ${ARGN})
  vestrel_glob_folders(sources "*.cpp" "${ARG_SUBFOLDERS}")
  if(sources)
    add_library(${name} STATIC ${sources})
    vestrel_use_standard_headers(${name})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_PACKAGES})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS} ${ARG_PACKAGES})
  endif()
endfunction()

# Tests of library <name> live in tests/<folder>/*_test.cpp and form the executable <name>_test.
# DISPLAY_SOURCES names the test files that need an X server (run under Xvfb): they form a second
# executable, <name>_display_test, which links the refusing driver of support/driver_refusal.h.
# DEPENDS names further libraries; SUBFOLDERS names the test folders of a library built from
# subfolders (display sources are then given with their folder).
function(vestrel_tests name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;DISPLAY_SOURCES;SUBFOLDERS" ${ARGN})
  vestrel_glob_folders(sources "*_test.cpp" "${ARG_SUBFOLDERS}")
  list(TRANSFORM ARG_DISPLAY_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  if(ARG_DISPLAY_SOURCES)
    list(REMOVE_ITEM sources ${ARG_DISPLAY_SOURCES})
  endif()
  # Message boxes never block in tests: the test script exports VESTREL_NONINTERACTIVE=1.
  if(sources)
    vestrel_test_executable(${name}_test "${sources}" "${name};${ARG_DEPENDS}")
    vestrel_register_tests(${name}_test SHARDS ${VESTREL_TEST_SHARDS})
  endif()
  # Display tests share an X server's one pointer and focus, so each holds a server of its own while it
  # runs (one of the "displays" ctest hands out: one, DISPLAY's, unless a resource file names more),
  # each in a process of its own (pointer, focus and SDL state never carry from one test into the
  # next); leak detection is off for them because libdbus and Mesa leak on their own. Their chain is
  # the longest part of a run: a high cost makes ctest start the next of them whenever one ends, so the
  # other tests fill the remaining processors instead of holding the chain up (without this, a fresh
  # tree with no recorded costs starts tests in the order they were declared). Mesa's llvmpipe draws in
  # the test's own thread (LP_NUM_THREADS=0): the tests' windows are small, and its rasteriser threads,
  # one per processor of the machine whatever share of them the run has, only contend with the other
  # tests; the pictures are the same.
  if(ARG_DISPLAY_SOURCES)
    vestrel_test_executable(${name}_display_test "${ARG_DISPLAY_SOURCES}"
      "${name};${ARG_DEPENDS};vestrel_screen_support;vestrel_driver_refusal")
    vestrel_register_tests(${name}_display_test PER_TEST ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0"
      PROPERTIES LABELS display RESOURCE_GROUPS displays:1 COST 1000 ENVIRONMENT_MODIFICATION LP_NUM_THREADS=set:0)
  endif()
endfunction()

# Registers a test executable with ctest: one ctest test per GoogleTest test (always with PER_TEST),
# or, when VESTREL_TEST_SHARDS is set, the executable's tests in SHARDS GoogleTest shards of one
# process each.
# The test script sets it: under the sanitizers every process start and leak check costs more than
# most tests do.
function(vestrel_register_tests target)
  cmake_parse_arguments(ARG "PER_TEST" "SHARDS" "ENVIRONMENT;PROPERTIES" ${ARGN})
  if(ARG_PER_TEST OR NOT VESTREL_TEST_SHARDS)
    if(ARG_ENVIRONMENT)
      list(PREPEND ARG_PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ${ARG_PROPERTIES})
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${target}_shard${shard} COMMAND ${target})
    set(environment GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${shard} ${ARG_ENVIRONMENT})
    set_tests_properties(${target}_shard${shard} PROPERTIES ENVIRONMENT "${environment}" ${ARG_PROPERTIES})
  endforeach()
endfunction()

function(vestrel_test_executable target sources libraries)
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${VESTREL_TEST_CODE_OPTIONS})
  target_precompile_headers(${target} REUSE_FROM vestrel_test_main)
  target_link_libraries(${target} PRIVATE ${libraries} vestrel_test_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE VESTREL_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
                             VESTREL_FUZZ_REGRESSIONS="${PROJECT_SOURCE_DIR}/tests/fuzz_regressions")
endfunction()

# The files matching pattern in the current source folder and in each of its named subfolders.
function(vestrel_glob_folders result pattern subfolders)
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  foreach(folder IN LISTS subfolders)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/${pattern})
  endforeach()
  file(GLOB files CONFIGURE_DEPENDS ${patterns})
  set(${result} ${files} PARENT_SCOPE)
endfunction()
