# What `cmake --install` puts where; the one list of installed files. Each file belongs to one
# component, and each component is one Debian package (scripts/package, cmake/debian/control):
#
#   libraries    lib/                      the platform's shared libraries, versioned sonames
#   host         bin/vellum-host           the host, without its picture commands' library
#                lib/vellum/mods/Vellum/   the Vellum mod: libvellum.so and manifest.json
#                share/doc/vellum/         README, doc/*.md, copyright
#   pictures     bin/vellum-convert        the converter
#                lib/vellum/*.so           the picture modules the programs open (libvips)
#   development  include/vellum/           remote_api.h, map_errors.h, version.h, and the
#                                          loader's ll/ and the facility's remotecall/
#                lib/*.so                  the links callers' builds link with
#                lib/cmake/Vellum/, lib/pkgconfig/  the CMake and pkg-config packages
#
# with the programs' man pages beside their programs. (lib/ is the prefix's library folder,
# lib/x86_64-linux-gnu under /usr on Debian.) Folders are made with the umask's modes;
# scripts/package gives the packages' files theirs.
include(CMakePackageConfigHelpers)
include(${CMAKE_CURRENT_LIST_DIR}/VellumManPages.cmake)

# Shared libraries other programs link, installed to lib/ with the version's soname.
set(VELLUM_INSTALLED_LIBRARIES vellum_server vellum_loader vellum_remotecall)
# Header folders for callers, from platform/include, installed under include/vellum.
set(VELLUM_INSTALLED_PLATFORM_HEADERS ll remotecall)
# Modules a program opens itself (dlopen), installed to lib/vellum/ (no soname, nobody links them).
set(VELLUM_INSTALLED_MODULES vellum-host-pictures vellum-convert-pictures)
# Each module exports its one entry point, which the program finds with dlsym.
set(vellum-host-pictures_ENTRY_POINT vellum_host_picture_operations)
set(vellum-convert-pictures_ENTRY_POINT vellum_convert_picture_operations)

foreach(library IN LISTS VELLUM_INSTALLED_LIBRARIES)
  set_target_properties(${library} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  vellum_install_rpath(${library} ${CMAKE_INSTALL_LIBDIR})
endforeach()
foreach(module IN LISTS VELLUM_INSTALLED_MODULES)
  vellum_install_rpath(${module} ${VELLUM_PRIVATE_LIBDIR})
  set(map ${CMAKE_BINARY_DIR}/cmake-package/${module}-exports.map)
  file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global:\n    ${${module}_ENTRY_POINT};\n  local:\n    *;\n};\n")
  target_link_options(${module} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${module} APPEND PROPERTY LINK_DEPENDS ${map})
endforeach()
vellum_install_rpath(vellum_plugin ${VELLUM_MODS_INSTALL_DIR}/Vellum)

set_target_properties(vellum_remote_api PROPERTIES EXPORT_NAME remote_api)
set_target_properties(vellum_loader PROPERTIES EXPORT_NAME loader)
set_target_properties(vellum_remotecall PROPERTIES EXPORT_NAME remotecall)
set_target_properties(vellum_version PROPERTIES EXPORT_NAME version)
set_target_properties(vellum_server PROPERTIES EXPORT_NAME server)

# The programs find the build tree's libraries by an absolute path too, as a program's own
# $ORIGIN needs /proc to be known (a host run in a chroot or a small container has none); that
# path is taken out of the installed copy.
set(_vellum_build_libdir ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})
foreach(program_component IN ITEMS vellum-host:host vellum-convert:pictures)
  string(REPLACE ":" ";" program_component ${program_component})
  list(GET program_component 0 program)
  list(GET program_component 1 component)
  target_link_options(${program} PRIVATE "LINKER:-rpath,${_vellum_build_libdir}")
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  install(CODE "file(RPATH_CHANGE
    FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
    OLD_RPATH \"${_vellum_build_libdir}:${CMAKE_INSTALL_RPATH}\"
    NEW_RPATH \"${CMAKE_INSTALL_RPATH}\")" COMPONENT ${component})
endforeach()
# All in the CMake package for callers, the server only because the loader's library needs it at
# link time.
install(TARGETS ${VELLUM_INSTALLED_LIBRARIES} vellum_remote_api vellum_version EXPORT VellumTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries
    NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ${VELLUM_INSTALLED_MODULES}
  LIBRARY DESTINATION ${VELLUM_PRIVATE_LIBDIR} COMPONENT pictures)
install(TARGETS vellum_plugin
  LIBRARY DESTINATION ${VELLUM_MODS_INSTALL_DIR}/Vellum COMPONENT host)
install(FILES ${VELLUM_MODS_DIR}/Vellum/manifest.json
  DESTINATION ${VELLUM_MODS_INSTALL_DIR}/Vellum COMPONENT host)

# Callers include vellum/remote_api.h, vellum/ll/mod.h, ...: nothing lands at the top of the
# include folder. remote_api.h includes map_errors.h (the error values it shares with the plugin)
# and version.h. The headers of ll/ and remotecall/ include each other by paths that resolve
# from where they stand, installed and in the tree (where platform/include/vellum/ll and
# platform/include/vellum/remotecall are links to platform/include/ll and remotecall, so a caller
# built in the tree includes them by the same names).
install(FILES ${PROJECT_SOURCE_DIR}/include/vellum/remote_api.h
  ${PROJECT_SOURCE_DIR}/common/vellum/map_errors.h ${VELLUM_GENERATED_INCLUDE_DIR}/vellum/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vellum COMPONENT development)
foreach(folder IN LISTS VELLUM_INSTALLED_PLATFORM_HEADERS)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/${folder}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vellum COMPONENT development
    FILES_MATCHING PATTERN "*.h" PATTERN "*.inl")
endforeach()

# The CMake package: targets, vellum_add_caller_mod() and a version file that refuses another
# major version.
install(EXPORT VellumTargets NAMESPACE Vellum:: DESTINATION ${VELLUM_CMAKE_INSTALL_DIR}
  COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VellumConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake-package/VellumConfig.cmake
  INSTALL_DESTINATION ${VELLUM_CMAKE_INSTALL_DIR}
  PATH_VARS VELLUM_MODS_INSTALL_DIR CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake-package/VellumConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake-package/VellumConfig.cmake
  ${CMAKE_BINARY_DIR}/cmake-package/VellumConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/VellumCallerMod.cmake
  ${CMAKE_CURRENT_LIST_DIR}/vellum-caller-mod-exports.map
  DESTINATION ${VELLUM_CMAKE_INSTALL_DIR} COMPONENT development)

# The pkg-config package, for callers that do not use CMake. Made when installing, so its paths
# are those of the prefix installed into, whichever --prefix says.
set(VELLUM_PC_PREFIX "@VELLUM_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/vellum.pc.in ${CMAKE_BINARY_DIR}/cmake-package/vellum.pc.in
  @ONLY)
install(CODE "
  set(VELLUM_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_BINARY_DIR}/cmake-package/vellum.pc.in\"
    \"${CMAKE_BINARY_DIR}/cmake-package/vellum.pc\" @ONLY)" COMPONENT development)
install(FILES ${CMAKE_BINARY_DIR}/cmake-package/vellum.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# Documentation (cmake/VellumManPages.cmake makes and installs the man pages). CONTRIBUTING.md is
# for those who work on Vellum, not for its users.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
  DESTINATION ${VELLUM_DOCDIR} COMPONENT host)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/doc DESTINATION ${VELLUM_DOCDIR} COMPONENT host
  FILES_MATCHING PATTERN "*.md")
