// What vellum-host's picture module offers: the commands' work that needs libvips, kept out of
// the program itself so that commands without pictures never load libvips.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <span>
#include <vector>

#include "gallery.h"
#include "imaging/face.h"
#include "mc/level_storage.h"
#include "vellum/result.h"

namespace vellum::hostapp {

// The picture module's functions, each as documented where it is declared.
struct PictureModuleOperations {
  // writeFacePng of imaging/face_png.h, for a face given as pixel file bytes.
  Status (*writeFacePng)(std::span<const std::uint8_t, kFaceBytes> face,
                         const std::filesystem::path& path, int scale);
  // writeGallery of gallery.h.
  GalleryResult (*writeGallery)(const LevelStorage& storage,
                                const std::vector<std::int64_t>& mapIds,
                                const std::vector<GalleryPoster>& posters,
                                const std::filesystem::path& dir, std::ostream& messages);
};

}  // namespace vellum::hostapp

// The entry point the picture module exports, found by this name: its operations, valid for as
// long as the module stays loaded.
extern "C" const vellum::hostapp::PictureModuleOperations* vellum_host_picture_operations();
