// A build without the picture library (the Windows build has no libvips): the picture commands
// answer that they are not in it.
#include "picture_library.h"

namespace vellum::hostapp {

Result<const PictureOperations*> pictureOperations() {
  return Status::error(
      "picture support is not in this build (it has no libvips); render to a pixel file, or use "
      "the Linux build for PNG output, the gallery and the inbox");
}

}  // namespace vellum::hostapp
