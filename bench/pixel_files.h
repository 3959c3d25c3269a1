#pragma once

#include <filesystem>
#include <string>

namespace vellum::bench {

// Size of a whole pixel file: 128 x 128 pixels of 4 bytes.
inline constexpr std::size_t kPixelFileBytes = 65536;

// The bytes of a pixel file with a varied picture in it (every alpha value occurs), the same
// for the same variant.
std::string patternedPixels(unsigned variant);

// Writes bytes to path, replacing it. Throws std::runtime_error when it cannot.
void writeBytes(const std::filesystem::path& path, const std::string& bytes);

// The whole content of path. Throws std::runtime_error when it cannot be read.
std::string readBytes(const std::filesystem::path& path);

}  // namespace vellum::bench
