// Reading and writing pixel files: a face's 65,536 raw bytes, no header.
#pragma once

#include <filesystem>
#include <span>

#include "face.h"
#include "status.h"

namespace vellum {

// Reads the pixel file at `path`. Returns an error naming `path` if it cannot be read, is not a
// regular file (a directory, FIFO or device is refused without blocking or reading it) or is
// not exactly kFaceBytes long.
Result<Face> readFaceFile(const std::filesystem::path& path);

// Writes `face` to `path` as a pixel file, atomically (see writeFileAtomically()).
Status writeFaceFile(std::span<const std::uint32_t, kFacePixels> face,
                     const std::filesystem::path& path);

}  // namespace vellum
