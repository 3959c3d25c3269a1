# Cross-compiles Vellum for 64-bit Windows with Debian's MinGW-w64 (posix threads): every DLL and
# program links libstdc++, libgcc and winpthreads statically, so it needs no MinGW DLL beside it,
# only Windows' own. The build's tests run under wine64 (cmake/windows/VellumWindows.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Nothing of a static library is exported from a DLL that links it (MinGW would export all of
# winpthreads, say), only what the DLL's own objects define.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--exclude-libs,ALL")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--exclude-libs,ALL")
# zlib from libz-mingw-w64-dev, linked in rather than beside as zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
