#include "picture_library.h"

#include <string>

#include "vellum/program_module.h"

// The library's path from the program's folder: the same in the build folder and installed.
#ifndef VELLUM_HOST_PICTURE_LIBRARY
#define VELLUM_HOST_PICTURE_LIBRARY "../lib/vellum/vellum-host-pictures.so"
#endif

namespace vellum::hostapp {
namespace {

Result<const PictureOperations*> load() {
  Result<void*> entry =
      openProgramModule(VELLUM_HOST_PICTURE_LIBRARY, "vellum_host_picture_operations");
  if (!entry.ok())
    return Status::error("picture support did not load; " + entry.status().message());
  using Entry = const PictureOperations* (*)();
  return reinterpret_cast<Entry>(*entry)();
}

}  // namespace

Result<const PictureOperations*> pictureOperations() {
  static const Result<const PictureOperations*> loaded = load();
  return loaded;
}

}  // namespace vellum::hostapp
