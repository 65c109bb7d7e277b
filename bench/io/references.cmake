# The XML benchmark reads the same document with pugixml.
find_package(pugixml REQUIRED)
target_link_libraries(vestrel_io_bench PRIVATE pugixml::pugixml)
