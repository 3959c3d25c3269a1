# vellum_add_caller_mod: builds a plugin that calls Vellum as the mod loader expects to find it.
# Shipped with the CMake package (find_package(Vellum)) and used by the tree's own example.

set(_VELLUM_CALLER_MOD_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/vellum-caller-mod-exports.map)

# vellum_add_caller_mod(<target> NAME <mod name> SOURCES <file>...
#                       [DESCRIPTION <text>] [VERSION <x.y.z>] [OUTPUT_DIRECTORY <dir>])
#
# Adds <target>, a shared library lib<target>.so, laid out as a mod folder
# <dir>/<mod name>/ (default <dir>: mods/ in the current build folder) with the manifest.json the
# loader reads (name, entry, type, description, version). It is linked with Vellum::remote_api and
# the loader's library, with -Wl,--no-undefined, and exports only ll_mod_load (which
# vellum/ll/mod.h declares with default visibility; everything else is hidden), so two mods never
# bind each other's code. Give `vellum-host --mods <dir>` to load it.
function(vellum_add_caller_mod target)
  cmake_parse_arguments(ARG "" "NAME;DESCRIPTION;VERSION;OUTPUT_DIRECTORY" "SOURCES" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_SOURCES)
    message(FATAL_ERROR "vellum_add_caller_mod(${target}) needs NAME and SOURCES")
  endif()
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/mods)
  endif()
  if(NOT ARG_VERSION)
    set(ARG_VERSION ${PROJECT_VERSION})
  endif()
  set(mod_dir ${ARG_OUTPUT_DIRECTORY}/${ARG_NAME})

  add_library(${target} SHARED ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE Vellum::remote_api Vellum::loader ${CMAKE_DL_LIBS})
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${mod_dir}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${_VELLUM_CALLER_MOD_EXPORTS})
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${_VELLUM_CALLER_MOD_EXPORTS} -Wl,--no-undefined)

  foreach(field IN ITEMS NAME DESCRIPTION VERSION)
    string(REPLACE "\\" "\\\\" value "${ARG_${field}}")
    string(REPLACE "\"" "\\\"" value "${value}")
    set(json_${field} "${value}")
  endforeach()
  file(GENERATE OUTPUT ${mod_dir}/manifest.json CONTENT "{
  \"name\": \"${json_NAME}\",
  \"entry\": \"$<TARGET_FILE_NAME:${target}>\",
  \"type\": \"native\",
  \"description\": \"${json_DESCRIPTION}\",
  \"version\": \"${json_VERSION}\"
}
")
endfunction()
