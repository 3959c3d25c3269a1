// The picture module's entry point: its operations, bound to the imaging code.
#include <optional>

#include "imaging/face_png.h"
#include "imaging/vips_runtime.h"
#include "picture_module.h"

namespace {

// A call after the first builds no second runtime and reports on the same one.
vellum::Status start() {
  // Shuts libvips down when the process exits.
  static const vellum::VipsRuntime runtime("vellum-convert", vellum::VipsRuntime::Warnings::kHide);
  return runtime.status();
}

// The `vellum::` in the body matters: an unqualified call would also find this wrapper of the same
// name and be ambiguous.
vellum::Result<vellum::PictureSize> probePicture(const std::filesystem::path& path,
                                                 const vellum::DecodeOptions& options) {
  return vellum::probePicture(path, options);
}

vellum::Result<vellum::RgbaPicture> fitPictureFile(const std::filesystem::path& path,
                                                   const vellum::PictureSize& probed,
                                                   const vellum::FitOptions& options) {
  return vellum::fitPictureFile(path, probed, options);
}

vellum::Status writeFacePng(std::span<const std::uint32_t, vellum::kFacePixels> face,
                            const std::filesystem::path& path, int scale) {
  return vellum::writeFacePng(face, path, scale);
}

vellum::Result<std::vector<std::uint8_t>> encodeFacePng(
    std::span<const std::uint8_t, vellum::kFaceBytes> face, int scale) {
  const vellum::Face pixels = vellum::faceFromBytes(face);
  return vellum::encodeFacePng(pixels, scale);
}

// Alive while the program decodes pictures in parallel.
std::optional<vellum::SharedVipsErrors> sharedErrors;

// No lock guards the optional here: load() and SharedPictureErrors make these calls while holding
// sharedErrorsMutex.
void holdSharedErrors() { sharedErrors.emplace(); }

void releaseSharedErrors() { sharedErrors.reset(); }

// Designated initialisers must follow the struct's order, and an operation left out would become a
// null pointer.
constexpr vellum::PictureModuleOperations kOperations{
    .start = start,
    .probePicture = probePicture,
    .fitPictureFile = fitPictureFile,
    .writeFacePng = writeFacePng,
    .encodeFacePng = encodeFacePng,
    .holdSharedErrors = holdSharedErrors,
    .releaseSharedErrors = releaseSharedErrors,
};

}  // namespace

// C linkage keeps the symbol equal to the string that load() passes, and default visibility
// exports it even when the build hides symbols by default.
extern "C" __attribute__((visibility("default"))) const vellum::PictureModuleOperations*
vellum_convert_picture_operations() {
  return &kOperations;
}
