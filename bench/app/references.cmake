# The view benchmark draws geometry built by the scenery tests' support; the graph-mesh benchmarks
# report the peak heap and read the track textures from a copy of data/.
target_include_directories(vestrel_app_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_sources(vestrel_app_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/heap_meter.cpp)
# The start-up benchmark execs the editor and, as its reference, a program that only opens and swaps
# one window through the platform layer.
add_executable(vestrel_bare_window ${CMAKE_CURRENT_SOURCE_DIR}/app/bare_window_program.cpp)
target_link_libraries(vestrel_bare_window PRIVATE vestrel_platform)
add_dependencies(vestrel_app_bench vestreledit vestrel_bare_window)
target_compile_definitions(vestrel_app_bench PRIVATE VESTREL_EDITOR="$<TARGET_FILE:vestreledit>"
                           VESTREL_BARE_WINDOW="$<TARGET_FILE:vestrel_bare_window>"
                           VESTREL_DATA="${PROJECT_SOURCE_DIR}/data")
