#include "picture_module.h"

#include <dlfcn.h>

#include <string>
#include <system_error>
#include <vector>

#ifndef VELLUM_CONVERT_PICTURE_MODULE
#define VELLUM_CONVERT_PICTURE_MODULE "vellum-convert-pictures.so"
#endif

namespace vellum {
namespace {

// Where the module may be, in the order tried.
std::vector<std::filesystem::path> candidatePaths() {
  const std::filesystem::path built = VELLUM_CONVERT_PICTURE_MODULE;
  std::vector<std::filesystem::path> paths;
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) paths.push_back(program.parent_path().parent_path() / "lib" / built.filename());
  if (paths.empty() || paths.front() != built) paths.push_back(built);
  return paths;
}

Result<const PictureModuleOperations*> load() {
  std::string reasons;
  for (const std::filesystem::path& path : candidatePaths()) {
    // Kept loaded for the life of the process: libvips stays running until it exits.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = dlerror();
      reasons.append("; ").append(why != nullptr ? std::string(why) : path.string());
      continue;
    }
    using Entry = const PictureModuleOperations* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(module, "vellum_convert_picture_operations"));
    if (entry == nullptr) {
      reasons.append("; ")
          .append(path.string())
          .append(" has no vellum_convert_picture_operations");
      continue;
    }
    const PictureModuleOperations* operations = entry();
    if (Status started = operations->start(); !started.ok()) return started;
    return operations;
  }
  return Status::error("picture support did not load" + reasons);
}

}  // namespace

Result<const PictureModuleOperations*> pictureModule() {
  static const Result<const PictureModuleOperations*> loaded = load();
  return loaded;
}

}  // namespace vellum
