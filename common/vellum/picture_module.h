// A program's picture module: the program's work that needs libvips, built as a module of its own
// that the program opens (dlopen) on first use, so that the program's other work never loads
// libvips. Finding the module and taking its operations is said here once, for every program
// that has one. POSIX only (the Windows builds have no picture module).
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "vellum/program_file.h"
#include "vellum/result.h"

namespace vellum {

// Opens the picture module at fromProgram, a path relative to the running program's folder
// (where the build folder and an installed prefix both put it), or failing that the module of
// that file name by the dynamic loader's search, and answers the operations its entry point
// entryName (a function taking nothing) gives. The module stays loaded for the life of the
// process. An error says that picture support did not load, naming each path tried and why it
// did not do.
template <class Operations>
Result<const Operations*> openPictureModule(const std::filesystem::path& fromProgram,
                                            const char* entryName) {
  std::filesystem::path paths[2];
  std::size_t count = 0;
  const std::filesystem::path program = runningProgramFile();
  if (!program.empty()) paths[count++] = (program.parent_path() / fromProgram).lexically_normal();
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
    using Entry = const Operations* (*)();
    return reinterpret_cast<Entry>(entry)();
  }
  return Status::error("picture support did not load" + reasons);
}

}  // namespace vellum
