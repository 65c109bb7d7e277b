# The view benchmark draws geometry built by the scenery tests' support; the graph-mesh benchmarks
# report the peak heap and read the track textures from a copy of data/.
target_include_directories(vestrel_app_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_sources(vestrel_app_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/heap_meter.cpp)
target_compile_definitions(vestrel_app_bench PRIVATE VESTREL_DATA="${PROJECT_SOURCE_DIR}/data")
