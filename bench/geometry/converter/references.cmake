# The OBJ import benchmarks read the same generated models with assimp (the whole import) and
# tinyobjloader (the parse), and share the model generator of the tests.
find_package(assimp REQUIRED)
find_package(tinyobjloader REQUIRED)
target_link_libraries(vestrel_geometry_converter_bench PRIVATE assimp::assimp tinyobjloader::tinyobjloader)
target_include_directories(vestrel_geometry_converter_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
