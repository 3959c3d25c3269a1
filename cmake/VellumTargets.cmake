# Functions shared by the build's folders.

# Adds NAME, a shared library built as the plugin is: the loader's entry point and the allocation
# glue, every layer of the plugin linked whole, only the entry points in exports.map exported, the
# game server not linked (its operations are bound by name at load). SOURCES are compiled in as
# well (a test's copy of the plugin adds one more operation); OUTPUT_DIRECTORY and OUTPUT_NAME
# place the library.
function(vellum_add_mod name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY;OUTPUT_NAME" "SOURCES" ${ARGN})
  set(plugin_dir ${PROJECT_SOURCE_DIR}/src)
  add_library(${name} SHARED
    ${plugin_dir}/shell/entry_point.cpp ${plugin_dir}/platform_binding/allocation_glue.cpp ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE
    -Wl,--whole-archive vellum_shell vellum_maps vellum_binding -Wl,--no-whole-archive
    vellum_loader vellum_remotecall)
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  if(WIN32)
    # A DLL exports what its module definition lists; its global operators are its own anyway.
    target_sources(${name} PRIVATE ${plugin_dir}/shell/exports.def)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  else()
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${plugin_dir}/shell/exports.map)
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${plugin_dir}/shell/exports.map -Wl,--no-undefined)
  endif()
endfunction()

# TARGET runs or loads the files of the targets NEEDED when it runs (a test starting vellum-host,
# a program loading the plugin). Building TARGET builds them too, but only its link step waits for
# them: its sources compile alongside, which a target-level dependency would hold back.
function(vellum_needs_at_run_time target)
  foreach(needed IN LISTS ARGN)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${needed}>)
  endforeach()
endfunction()
