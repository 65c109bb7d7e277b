# The start-up benchmark execs the editor and, as its references, a program that only opens and swaps
# one window through the platform layer, and one that also loads the console's two textures with or
# without mipmaps.
add_executable(vestrel_bare_window ${CMAKE_CURRENT_SOURCE_DIR}/app/bare_window_program.cpp)
target_link_libraries(vestrel_bare_window PRIVATE vestrel_platform)
add_executable(vestrel_textured_window ${CMAKE_CURRENT_SOURCE_DIR}/app/textured_window_program.cpp)
target_link_libraries(vestrel_textured_window PRIVATE vestrel_engine)
add_dependencies(vestrel_app_bench vestrel_bare_window vestrel_textured_window)
target_compile_definitions(vestrel_app_bench PRIVATE VESTREL_BARE_WINDOW="$<TARGET_FILE:vestrel_bare_window>"
                                                     VESTREL_TEXTURED_WINDOW="$<TARGET_FILE:vestrel_textured_window>")
