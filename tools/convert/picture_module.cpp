/*
 * Loads the picture module on first use and keeps its shared-error mode in step with the number of
 * live SharedPictureErrors. The count and the operations pointer are guarded by one mutex, so
 * whichever comes second, the load or the first holder, makes the hold call.
 */
#include "picture_module.h"

#include <mutex>

#include "vellum/picture_module.h"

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

Result<const PictureModuleOperations*> load() {
  Result<const PictureModuleOperations*> opened = openPictureModule<PictureModuleOperations>(
      VELLUM_CONVERT_PICTURE_MODULE, "vellum_convert_picture_operations");
  if (!opened.ok()) return opened;
  const PictureModuleOperations* operations = *opened;
  if (Status started = operations->start(); !started.ok()) return started;
  const std::lock_guard<std::mutex> lock(sharedErrorsMutex);
  // Set only after start() succeeded, so holders never call into a module that failed to start.
  loadedOperations = operations;
  // Holders that came earlier found a null pointer and called nothing; one call covers them, be
  // they one or three.
  if (sharedErrorHolders > 0) operations->holdSharedErrors();
  return operations;
}

}  // namespace

Result<const PictureModuleOperations*> pictureModule() {
  // Initialisation of a local static runs once, with concurrent callers waiting; a failed load is
  // kept too, not retried.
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
