// The system's dynamic loading, as the loader uses it, one file per platform
// (native_library_posix.cpp: dlopen; native_library_windows.cpp: LoadLibraryW).
#pragma once

#include <filesystem>
#include <string>

namespace ll::native {

// The handle of the library at path when the process has it loaded already, else null. Takes
// no reference: the handle stays valid only as long as the library stays loaded otherwise.
void* loadedLibrary(const std::filesystem::path& path);

// Loads the library at path, binding all its symbols now and none of them into other libraries'
// lookups; null with *error saying why when it does not load. Libraries are never unloaded.
void* loadLibrary(const std::filesystem::path& path, std::string* error);

// The address of the library's export called name; null when it exports none.
void* exportedSymbol(void* library, const char* name);

// The handle of the stand-in game server's library, found among the loaded ones; null when it
// is not loaded.
void* gameServerLibrary();

// The handle of the library holding this loader's own code.
void* loaderLibrary();

}  // namespace ll::native
