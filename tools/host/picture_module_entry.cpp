// The picture module's entry point: its operations, bound to the imaging code.
#include "imaging/face_png.h"
#include "picture_module_operations.h"

namespace {

vellum::Status writeFacePng(std::span<const std::uint8_t, vellum::kFaceBytes> face,
                            const std::filesystem::path& path, int scale) {
  return vellum::writeFacePng(face, path, scale);
}

constexpr vellum::hostapp::PictureModuleOperations kOperations{
    .writeFacePng = writeFacePng,
    .writeGallery = vellum::hostapp::writeGallery,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const vellum::hostapp::PictureModuleOperations*
vellum_host_picture_operations() {
  return &kOperations;
}
