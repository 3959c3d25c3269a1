// Windows: libraries loaded with LoadLibraryExW and searched with GetProcAddress. A module's
// handle is the base address of its image.
#include <windows.h>

#include <string>

#include "ll/module_handle.h"
#include "native_library.h"

// The file name of the stand-in server's DLL, which the build gives.
#ifndef VELLUM_SERVER_LIBRARY_FILE
#define VELLUM_SERVER_LIBRARY_FILE "vellum_server.dll"
#endif

namespace ll::native {
namespace {

std::string systemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message =
      length != 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message + " (error " + std::to_string(code) + ")";
}

}  // namespace

void* loadedLibrary(const std::filesystem::path& path) {
  return reinterpret_cast<void*>(::GetModuleHandleW(path.c_str()));
}

// The DLLs a mod imports are looked for in the mod's own folder too, then as for any DLL (the
// program's folder first, where the platform's DLLs are).
void* loadLibrary(const std::filesystem::path& path, std::string* error) {
  const std::filesystem::path absolute = std::filesystem::absolute(path);
  HMODULE module = ::LoadLibraryExW(absolute.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) *error = systemMessage(::GetLastError());
  return reinterpret_cast<void*>(module);
}

void* exportedSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

// By name: the address of a server function as this DLL sees it is its import stub, inside
// this DLL.
void* gameServerLibrary() {
  static void* const module =
      reinterpret_cast<void*>(::GetModuleHandleA(VELLUM_SERVER_LIBRARY_FILE));
  return module;
}

void* loaderLibrary() {
  return ll::mod::imageBaseOf(reinterpret_cast<const void*>(&loaderLibrary));
}

}  // namespace ll::native

namespace ll::mod {

void* imageBaseOf(const void* address) {
  HMODULE module = nullptr;
  if (::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module) == 0) {
    return nullptr;
  }
  return reinterpret_cast<void*>(module);
}

}  // namespace ll::mod
