#include "picture_library.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// The library's path from the program's folder: the same in the build folder and installed.
#ifndef VELLUM_HOST_PICTURE_LIBRARY
#define VELLUM_HOST_PICTURE_LIBRARY "../lib/vellum/vellum-host-pictures.so"
#endif

namespace vellum::hostapp {
namespace {

// Where the library may be, in the order tried: beside the program, then by the loader's search.
std::vector<std::filesystem::path> candidatePaths() {
  const std::filesystem::path fromProgram = VELLUM_HOST_PICTURE_LIBRARY;
  std::vector<std::filesystem::path> paths;
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) paths.push_back((program.parent_path() / fromProgram).lexically_normal());
  paths.push_back(fromProgram.filename());
  return paths;
}

Result<const PictureOperations*> load() {
  std::string reasons;
  for (const std::filesystem::path& path : candidatePaths()) {
    // Kept loaded for the life of the process: faces may be written until it exits.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = dlerror();
      reasons.append("; ").append(why != nullptr ? std::string(why) : path.string());
      continue;
    }
    using Entry = const PictureOperations* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(library, "vellum_host_picture_operations"));
    if (entry == nullptr) {
      reasons.append("; ").append(path.string()).append(" has no vellum_host_picture_operations");
      continue;
    }
    return entry();
  }
  return Status::error("picture support did not load" + reasons);
}

}  // namespace

Result<const PictureOperations*> pictureOperations() {
  static const Result<const PictureOperations*> loaded = load();
  return loaded;
}

}  // namespace vellum::hostapp
