# The Debian package, vellum_<version>_<arch>.deb: what cmake/VellumInstall.cmake installs, under
# /usr, with its dependencies found by dpkg-shlibdeps from the binaries. scripts/package makes it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellum)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(VELLUM_PACKAGE_MAINTAINER "Vellum developers <vellum@example.org>"
  CACHE STRING "Maintainer field of the .deb")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELLUM_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pictures on in-game maps for a game server's mod loader")
set(CPACK_PACKAGE_DESCRIPTION
  "Vellum is a native plugin for a game server's mod loader. Other plugins on
the same server call its five remote functions to put arbitrary 128 x 128
pictures on in-game maps.
.
This package holds the plugin (as a mod folder), a stand-in of the platform
it runs on (game server, mod loader and remote-call facility libraries), the
tools vellum-host and vellum-convert, and what a plugin calling Vellum is
built with: the callers' headers and the CMake and pkg-config packages.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's own libraries are found in the package, not asked of other packages.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Those libraries are in ldconfig's folders: dpkg runs ldconfig once after installing or removing.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cmake, g++, pkg-config")
include(CPack)
