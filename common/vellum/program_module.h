// Modules a program opens itself (dlopen), found relative to the program.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "vellum/result.h"

namespace vellum {

// Opens the module at fromProgram, a path relative to the running program's folder (where the
// build folder and an installed prefix both put it), or failing that the module of that file
// name by the dynamic loader's search, and answers the address of its symbol entryName. The
// module stays loaded for the life of the process. An error names each path tried and why it
// did not do.
inline Result<void*> openProgramModule(const std::filesystem::path& fromProgram,
                                       const char* entryName) {
  std::filesystem::path paths[2];
  std::size_t count = 0;
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) paths[count++] = (program.parent_path() / fromProgram).lexically_normal();
  paths[count++] = fromProgram.filename();
  std::string reasons;
  for (std::size_t i = 0; i < count; ++i) {
    void* module = dlopen(paths[i].c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = dlerror();
      reasons.append("; ").append(why != nullptr ? std::string(why) : paths[i].string());
      continue;
    }
    void* entry = dlsym(module, entryName);
    if (entry == nullptr) {
      reasons.append("; ").append(paths[i].string()).append(" has no ").append(entryName);
      continue;
    }
    return entry;
  }
  return Status::error(reasons.empty() ? std::string() : reasons.substr(2));
}

}  // namespace vellum
