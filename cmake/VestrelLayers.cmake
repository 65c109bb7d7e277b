# The layer table: every library folder under src/, from the ground up, with the layers directly
# beneath it. A folder's code may include its own folder and every layer below it, nothing else; the
# build adds the folders in this order, and scripts/check_layers.py holds every include to it.
#
# The core runs one way: interface, general (assertions, logs, threads on plain text), container,
# string (the string type, its hash tables and sort key), math. io and image stand on the core, the
# command interpreter on both, geometry above it, platform on the core only, engine on everything but
# app. app is the editor shell's framework (with resource_classes/scenery_resource, the shared base of
# scenery documents); each document class under app/resource_classes/ is a row of its own over it, so
# neither one editor nor the framework can include another editor; the programs stand over them all.
# Subfolders of a folder with no row of their own (engine/gl) belong to that folder's library.
set(vestrel_layer_folders "")

# Adds a row: FOLDER may include the layers named after OVER and everything they may include.
function(vestrel_layer folder)
  cmake_parse_arguments(ARG "" "" "OVER" ${ARGN})
  set(below ${ARG_OVER})
  foreach(lower IN LISTS ARG_OVER)
    if(NOT lower IN_LIST vestrel_layer_folders)
      message(FATAL_ERROR "layer ${folder} stands over ${lower}, which has no row above it")
    endif()
    list(APPEND below ${vestrel_layer_below_${lower}})
  endforeach()
  list(REMOVE_DUPLICATES below)
  set(vestrel_layer_below_${folder} ${below} PARENT_SCOPE)
  set(vestrel_layer_folders ${vestrel_layer_folders} ${folder} PARENT_SCOPE)
endfunction()

vestrel_layer(interface)
vestrel_layer(general OVER interface)
vestrel_layer(container OVER general)
vestrel_layer(string OVER container)
vestrel_layer(math OVER string)
vestrel_layer(io OVER math)
vestrel_layer(image OVER io)
vestrel_layer(string/cli OVER image)
vestrel_layer(geometry OVER string/cli)
vestrel_layer(geometry/converter OVER geometry)
vestrel_layer(geometry/graph_mesh OVER geometry)
vestrel_layer(platform OVER math)
vestrel_layer(engine OVER geometry/converter geometry/graph_mesh platform)
vestrel_layer(app OVER engine)
vestrel_layer(app/resource_classes/cgs OVER app)
vestrel_layer(app/resource_classes/map OVER app)
vestrel_layer(app/resource_classes/graph_mesh OVER app)
vestrel_layer(app/program OVER app/resource_classes/cgs app/resource_classes/map app/resource_classes/graph_mesh)

# The table folder that holds a path relative to src/ or tests/ (the longest folder that is a prefix
# of it), or "" when none does.
function(vestrel_layer_of path result)
  set(found "")
  foreach(folder IN LISTS vestrel_layer_folders)
    string(LENGTH "${folder}" length)
    string(LENGTH "${found}" foundLength)
    if(path MATCHES "^${folder}(/|$)" AND length GREATER foundLength)
      set(found ${folder})
    endif()
  endforeach()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

# Fails when a folder under root holds a CMakeLists.txt but is not a row of the table, so a new folder
# is never silently left out of the build.
function(vestrel_check_layer_folders root)
  file(GLOB_RECURSE lists RELATIVE ${root} ${root}/*/CMakeLists.txt)
  set(unknown "")
  foreach(list IN LISTS lists)
    get_filename_component(folder ${list} DIRECTORY)
    if(NOT folder IN_LIST vestrel_layer_folders)
      list(APPEND unknown ${folder})
    endif()
  endforeach()
  if(unknown)
    list(JOIN unknown ", " unknown)
    message(FATAL_ERROR "${root}: ${unknown} hold a CMakeLists.txt but are not in the layer table "
                        "(cmake/VestrelLayers.cmake)")
  endif()
endfunction()
