// What a libvips loader will hold in memory for a picture, told from its header and the file's
// own headers. Internal to vellum_imaging.
#pragma once

#include <filesystem>

#include <vips/vips8>

#include "decode_memory.h"

namespace vellum {

// The decoder memory of frame `frame` of the picture at `path`, whose header libvips read as
// `header` (not turned upright). Formats it knows nothing about are taken to be decoded whole.
DecoderMemory loaderMemoryOf(const vips::VImage& header, const std::filesystem::path& path,
                             int frame);

}  // namespace vellum
