// POSIX: libraries opened with dlopen and searched with dlsym.
#include <dlfcn.h>

#include "ll/module_handle.h"
#include "mc/dimension.h"
#include "native_library.h"

namespace ll::native {
namespace {

// The handle of the library that holds address, or null.
void* libraryHolding(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return nullptr;
  // RTLD_NOLOAD only looks the library up by the name dladdr() gave; it never loads a second one.
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace

void* loadedLibrary(const std::filesystem::path& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  // Even with RTLD_NOLOAD, dlopen adds a reference. It is given back here, and the handle is
  // returned without owning one.
  if (handle != nullptr) dlclose(handle);
  return handle;
}

void* loadLibrary(const std::filesystem::path& path, std::string* error) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror() may return null, which must not be assigned to a std::string.
    const char* why = dlerror();
    *error = why != nullptr ? why : "unknown error";
  }
  return handle;
}

void* exportedSymbol(void* library, const char* name) { return dlsym(library, name); }

void* gameServerLibrary() {
  // The address of a function the server library defines leads to that library, so no file name is
  // needed.
  return libraryHolding(reinterpret_cast<const void*>(&VanillaDimensions::Overworld));
}

void* loaderLibrary() { return libraryHolding(reinterpret_cast<const void*>(&loaderLibrary)); }

}  // namespace ll::native

namespace ll::mod {

void* imageBaseOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

}  // namespace ll::mod
