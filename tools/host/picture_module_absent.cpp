// A build without the picture module (the Windows build has no libvips): the picture commands
// answer that they are not in it.
#include "picture_module.h"

namespace vellum::hostapp {

Result<const PictureModuleOperations*> pictureModule() {
  return Status::error(
      "picture support is not in this build (it has no libvips); render to a pixel file, or use "
      "the Linux build for PNG output, the gallery and the inbox");
}

}  // namespace vellum::hostapp
