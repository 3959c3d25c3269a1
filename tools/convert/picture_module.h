// vellum-convert's picture module: the work that needs libvips, kept out of the program itself
// so that pictures the program decodes on its own never load libvips.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "imaging/decode.h"
#include "imaging/face.h"
#include "imaging/fit.h"
#include "imaging/rgba_picture.h"
#include "vellum/result.h"

namespace vellum {

// The module's functions, each as documented where the imaging code declares it.
struct PictureModuleOperations {
  // Starts libvips for the process, its warnings hidden (the tool reports every failure itself).
  Status (*start)();
  // probePicture of imaging/decode.h.
  Result<PictureSize> (*probePicture)(const std::filesystem::path& path,
                                      const DecodeOptions& options);
  // fitPictureFile of imaging/fit.h, for a picture probePicture() has read.
  Result<RgbaPicture> (*fitPictureFile)(const std::filesystem::path& path,
                                        const PictureSize& probed, const FitOptions& options);
  // writeFacePng of imaging/face_png.h.
  Status (*writeFacePng)(std::span<const std::uint32_t, kFacePixels> face,
                         const std::filesystem::path& path, int scale);
  // encodeFacePng of imaging/face_png.h, for a face given as its pixel file's bytes.
  Result<std::vector<std::uint8_t>> (*encodeFacePng)(std::span<const std::uint8_t, kFaceBytes> face,
                                                     int scale);
  // Makes a SharedVipsErrors of imaging/vips_runtime.h live, and ends it. Called only by
  // SharedPictureErrors, once each when the first holder comes and the last one goes.
  void (*holdSharedErrors)();
  void (*releaseSharedErrors)();
};

// While an object of this class lives, libvips' error buffer is treated as shared by pictures
// decoded in parallel (see SharedVipsErrors in imaging/vips_runtime.h): also when the module is
// not loaded yet and loads meanwhile. Not copyable; any thread.
class SharedPictureErrors {
 public:
  SharedPictureErrors();
  ~SharedPictureErrors();
  SharedPictureErrors(const SharedPictureErrors&) = delete;
  SharedPictureErrors& operator=(const SharedPictureErrors&) = delete;
};

// The module's operations, loading the module (and with it libvips) and starting libvips on the
// first call; later calls answer the same. An error names the module and why it did not load.
// The module is looked for in the lib folder beside the program's bin folder, then where the
// build put it. Safe to call from several threads.
Result<const PictureModuleOperations*> pictureModule();

}  // namespace vellum

// The entry point the module exports, found by this name: its operations, valid for as long as
// the module stays loaded.
extern "C" const vellum::PictureModuleOperations* vellum_convert_picture_operations();
