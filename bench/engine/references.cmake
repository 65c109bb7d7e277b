# The window benchmarks compare with bare SDL2 loops; only they link SDL2 directly.
find_package(SDL2 REQUIRED)
target_link_libraries(vestrel_engine_bench PRIVATE SDL2::SDL2)
# The texture benchmarks report the peak heap.
target_sources(vestrel_engine_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/heap_meter.cpp)
