# What `cmake --install` puts where; the one list of installed files. The .deb
# (cmake/VellumPackage.cmake) packs exactly this.
#
#   bin/                                 the programs
#   lib/                                 the platform's shared libraries, versioned sonames
#   lib/vellum/                          modules the programs open with dlopen
#   lib/vellum/mods/Vellum/              the Vellum mod: libvellum.so and manifest.json
#   lib/cmake/Vellum/, lib/pkgconfig/    the CMake and pkg-config packages for callers
#   include/                             vellum/{remote_api,map_errors,version}.h, ll/, remotecall/
#   share/doc/vellum/, share/man/man1/   README, copyright, changelog; the programs' man pages
#
# (lib/ is the prefix's library folder, lib/x86_64-linux-gnu under /usr on Debian.)
include(CMakePackageConfigHelpers)
include(${CMAKE_CURRENT_LIST_DIR}/VellumManPages.cmake)

# Programs, installed to bin/ with run paths to the libraries.
set(VELLUM_INSTALLED_PROGRAMS vellum-host vellum-convert)
# Shared libraries other programs link, installed to lib/ with the version's soname.
set(VELLUM_INSTALLED_LIBRARIES vellum_server vellum_loader vellum_remotecall)
# Modules a program opens itself (dlopen), installed to lib/vellum/ (no soname, nobody links them).
set(VELLUM_INSTALLED_MODULES vellum-host-pictures vellum-convert-pictures)
# Header folders for callers, from platform/include.
set(VELLUM_INSTALLED_PLATFORM_HEADERS ll remotecall)

foreach(library IN LISTS VELLUM_INSTALLED_LIBRARIES)
  set_target_properties(${library} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  vellum_install_rpath(${library} ${CMAKE_INSTALL_LIBDIR})
endforeach()
foreach(module IN LISTS VELLUM_INSTALLED_MODULES)
  vellum_install_rpath(${module} ${VELLUM_PRIVATE_LIBDIR})
endforeach()
vellum_install_rpath(vellum_plugin ${VELLUM_MODS_INSTALL_DIR}/Vellum)

set_target_properties(vellum_remote_api PROPERTIES EXPORT_NAME remote_api)
set_target_properties(vellum_loader PROPERTIES EXPORT_NAME loader)
set_target_properties(vellum_remotecall PROPERTIES EXPORT_NAME remotecall)
set_target_properties(vellum_version PROPERTIES EXPORT_NAME version)
set_target_properties(vellum_server PROPERTIES EXPORT_NAME server)

install(TARGETS ${VELLUM_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# All in the CMake package for callers, the server only because the loader's library needs it at
# link time.
install(TARGETS ${VELLUM_INSTALLED_LIBRARIES} vellum_remote_api vellum_version EXPORT VellumTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ${VELLUM_INSTALLED_MODULES} LIBRARY DESTINATION ${VELLUM_PRIVATE_LIBDIR})
install(TARGETS vellum_plugin LIBRARY DESTINATION ${VELLUM_MODS_INSTALL_DIR}/Vellum)
install(FILES ${VELLUM_MODS_DIR}/Vellum/manifest.json DESTINATION ${VELLUM_MODS_INSTALL_DIR}/Vellum)

# remote_api.h includes map_errors.h (the error values it shares with the plugin).
install(FILES ${PROJECT_SOURCE_DIR}/include/vellum/remote_api.h
  ${PROJECT_SOURCE_DIR}/common/vellum/map_errors.h ${VELLUM_GENERATED_INCLUDE_DIR}/vellum/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vellum)
foreach(folder IN LISTS VELLUM_INSTALLED_PLATFORM_HEADERS)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/${folder}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endforeach()

# The CMake package: targets, vellum_add_caller_mod() and a version file that refuses another
# major version.
install(EXPORT VellumTargets NAMESPACE Vellum:: DESTINATION ${VELLUM_CMAKE_INSTALL_DIR})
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
  DESTINATION ${VELLUM_CMAKE_INSTALL_DIR})

# The pkg-config package, for callers that do not use CMake.
file(RELATIVE_PATH VELLUM_PC_PREFIX_FROM_PCFILEDIR /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" VELLUM_PC_PREFIX_FROM_PCFILEDIR "${VELLUM_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/vellum.pc.in ${CMAKE_BINARY_DIR}/cmake-package/vellum.pc
  @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/cmake-package/vellum.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Documentation and man pages (cmake/VellumManPages.cmake makes the pages).
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CONTRIBUTING.md
  ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${VELLUM_CHANGELOG_GZ}
  DESTINATION ${VELLUM_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/doc DESTINATION ${VELLUM_DOCDIR}
  FILES_MATCHING PATTERN "*.md")
install(FILES ${VELLUM_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

include(${CMAKE_CURRENT_LIST_DIR}/VellumPackage.cmake)
