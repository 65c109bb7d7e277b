# One library per source folder, one test executable per library.
# Sources are the .cpp files directly inside the folder; subfolders are libraries of their own.

function(vestrel_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;PACKAGES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_PACKAGES})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS} ${ARG_PACKAGES})
  endif()
endfunction()

# Tests of library <name> live in tests/<folder>/*_test.cpp and form the executable <name>_test.
# Extra arguments: DEPENDS further libraries; DISPLAY when the tests need an X server (run under Xvfb).
function(vestrel_tests name)
  cmake_parse_arguments(ARG "DISPLAY" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_test ${sources})
  target_link_libraries(${name}_test PRIVATE ${name} ${ARG_DEPENDS} vestrel_test_main)
  target_compile_definitions(${name}_test PRIVATE
    VESTREL_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  if(ARG_DISPLAY)
    gtest_discover_tests(${name}_test DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;VESTREL_NONINTERACTIVE=1"
      LABELS display)
  else()
    gtest_discover_tests(${name}_test DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "VESTREL_NONINTERACTIVE=1")
  endif()
endfunction()
