// Windows: the plugin's module, whose handle is the base of its image.
#include <windows.h>

#include "module_handle.h"

namespace vellum::binding {

void* ownModuleHandle() {
  HMODULE module = nullptr;
  if (::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&ownModuleHandle), &module) == 0) {
    return nullptr;
  }
  return reinterpret_cast<void*>(module);
}

}  // namespace vellum::binding
