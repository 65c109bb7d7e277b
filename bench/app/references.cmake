# The view benchmark draws geometry built by the scenery tests' support.
target_include_directories(vestrel_app_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
