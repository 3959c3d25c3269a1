# What the Windows build (preset "windows", cmake/windows/toolchain-mingw64.cmake) takes from the
# machine beside MinGW: Debian's header-only libraries, which have no MinGW packages, are used
# from /usr/include through a folder that holds only them (all of /usr/include would bring glibc's
# headers); GoogleTest is built from Debian's source of it; zlib is libz-mingw-w64-dev's. Tests
# and their discovery run under wine64 through the build's wine-run.

set(VELLUM_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

set(header_dir ${CMAKE_BINARY_DIR}/debian-headers)
file(MAKE_DIRECTORY ${header_dir})
foreach(folder IN ITEMS nlohmann CLI gsl)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/install-deps")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${header_dir}/${folder} SYMBOLIC)
endforeach()
# Everywhere, as /usr/include is on Linux (the platform's headers name gsl:: types).
include_directories(SYSTEM ${header_dir})
foreach(library IN ITEMS nlohmann_json::nlohmann_json CLI11::CLI11 Microsoft.GSL::GSL)
  add_library(${library} INTERFACE IMPORTED)
  set_target_properties(${library} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${header_dir}
    INTERFACE_INCLUDE_DIRECTORIES ${header_dir})
endforeach()

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)

if(VELLUM_TESTS)
  set(googletest_source /usr/src/googletest/googletest)
  if(NOT EXISTS ${googletest_source}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's source is not in ${googletest_source}: run scripts/install-deps")
  endif()
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its own CMake file names the targets GTest::gtest and GTest::gtest_main.
  add_subdirectory(${googletest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# Laid out as the real server is: the mods folder mods/<name>/ beside bin/, which holds the
# programs and the platform's DLLs (Windows finds the DLLs a mod imports in the program's folder).
# DLLs are named without MinGW's "lib" prefix, as Windows' own are.
set(VELLUM_MODS_INSTALL_DIR mods)
set(VELLUM_MODS_DIR ${CMAKE_BINARY_DIR}/${VELLUM_MODS_INSTALL_DIR})
file(RELATIVE_PATH VELLUM_MODS_DIR_FROM_PROGRAM
  /${CMAKE_INSTALL_BINDIR} /${VELLUM_MODS_INSTALL_DIR})
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_SHARED_MODULE_PREFIX "")
