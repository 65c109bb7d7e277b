# The XML benchmark reads the same document with pugixml.
find_package(pugixml REQUIRED)
target_link_libraries(vestrel_io_bench PRIVATE pugixml::pugixml)
# The XML benchmarks report the allocations and the peak heap of each side.
target_sources(vestrel_io_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/heap_meter.cpp)
