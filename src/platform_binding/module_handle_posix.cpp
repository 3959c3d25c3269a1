// POSIX: the plugin's image found with dladdr.
#include <dlfcn.h>

#include "module_handle.h"

namespace vellum::binding {

void* ownModuleHandle() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ownModuleHandle), &info) == 0) return nullptr;
  return info.dli_fbase;
}

}  // namespace vellum::binding
