#include "picture_module.h"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <system_error>
#include <vector>

// The module's path from the program's folder: the same in the build folder and installed.
#ifndef VELLUM_CONVERT_PICTURE_MODULE
#define VELLUM_CONVERT_PICTURE_MODULE "../lib/vellum/vellum-convert-pictures.so"
#endif

namespace vellum {
namespace {

// The holders of SharedPictureErrors, and the module's operations once it has loaded.
std::mutex sharedErrorsMutex;
int sharedErrorHolders = 0;
const PictureModuleOperations* loadedOperations = nullptr;

// Where the module may be, in the order tried: beside the program, then by the loader's search.
std::vector<std::filesystem::path> candidatePaths() {
  const std::filesystem::path fromProgram = VELLUM_CONVERT_PICTURE_MODULE;
  std::vector<std::filesystem::path> paths;
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) paths.push_back((program.parent_path() / fromProgram).lexically_normal());
  paths.push_back(fromProgram.filename());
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
    const std::lock_guard<std::mutex> lock(sharedErrorsMutex);
    loadedOperations = operations;
    if (sharedErrorHolders > 0) operations->holdSharedErrors();
    return operations;
  }
  return Status::error("picture support did not load" + reasons);
}

}  // namespace

Result<const PictureModuleOperations*> pictureModule() {
  static const Result<const PictureModuleOperations*> loaded = load();
  return loaded;
}

SharedPictureErrors::SharedPictureErrors() {
  const std::lock_guard<std::mutex> lock(sharedErrorsMutex);
  if (++sharedErrorHolders == 1 && loadedOperations != nullptr) {
    loadedOperations->holdSharedErrors();
  }
}

SharedPictureErrors::~SharedPictureErrors() {
  const std::lock_guard<std::mutex> lock(sharedErrorsMutex);
  if (--sharedErrorHolders == 0 && loadedOperations != nullptr) {
    loadedOperations->releaseSharedErrors();
  }
}

}  // namespace vellum
