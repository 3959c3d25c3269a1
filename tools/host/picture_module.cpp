#include "picture_module.h"

#include "vellum/picture_module.h"

// The module's path from the program's folder: the same in the build folder and installed.
#ifndef VELLUM_HOST_PICTURE_MODULE
#define VELLUM_HOST_PICTURE_MODULE "../lib/vellum/vellum-host-pictures.so"
#endif

namespace vellum::hostapp {

Result<const PictureModuleOperations*> pictureModule() {
  static const Result<const PictureModuleOperations*> loaded =
      openPictureModule<PictureModuleOperations>(VELLUM_HOST_PICTURE_MODULE,
                                                 "vellum_host_picture_operations");
  return loaded;
}

}  // namespace vellum::hostapp
