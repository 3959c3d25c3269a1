# Where things go, in the build folder and in an installed prefix alike: the build folder is laid
# out as the prefix is, so every program finds its mods and modules relative to its own folder.
include(GNUInstallDirs)

# Vellum's own files that no other program links: the mods folder and the modules the programs
# open with dlopen.
set(VELLUM_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/vellum)
# The mods folder vellum-host loads by default; the Vellum mod is its Vellum/ folder.
set(VELLUM_MODS_INSTALL_DIR ${VELLUM_PRIVATE_LIBDIR}/mods)
set(VELLUM_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vellum)
# Named as the package is, as Debian names a package's documentation folder.
set(VELLUM_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vellum)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_BINDIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})
set(VELLUM_MODS_DIR ${CMAKE_BINARY_DIR}/${VELLUM_MODS_INSTALL_DIR})
set(VELLUM_PRIVATE_LIBRARY_DIR ${CMAKE_BINARY_DIR}/${VELLUM_PRIVATE_LIBDIR})
set(VELLUM_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated/include)

# The same paths as the programs see them, relative to the folder of the program.
file(RELATIVE_PATH VELLUM_MODS_DIR_FROM_PROGRAM
  /${CMAKE_INSTALL_BINDIR} /${VELLUM_MODS_INSTALL_DIR})
file(RELATIVE_PATH VELLUM_PRIVATE_LIBDIR_FROM_PROGRAM
  /${CMAKE_INSTALL_BINDIR} /${VELLUM_PRIVATE_LIBDIR})

# Installed files find the platform's libraries through run paths relative to themselves
# ($ORIGIN), so a prefix works wherever it is put. Programs in bin/ get this one; each library
# or module gets its own from vellum_install_rpath().
file(RELATIVE_PATH _vellum_libdir_from_bindir /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN/${_vellum_libdir_from_bindir}")
# The build folder is laid out as the prefix, so the same run paths serve in it. A build run path
# of its own would be rewritten on installation, and CMake pads such a path with ':' to make room
# for the installed one: an empty entry, which makes the loader search the working folder.
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)

# Sets TARGET's installed run path to find the platform's libraries from DESTINATION, the folder
# (relative to the prefix) TARGET is installed in.
function(vellum_install_rpath target destination)
  file(RELATIVE_PATH libdir /${destination} /${CMAKE_INSTALL_LIBDIR})
  string(REGEX REPLACE "/$" "" libdir "${libdir}")
  if(libdir STREQUAL "")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  else()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${libdir}")
  endif()
endfunction()
