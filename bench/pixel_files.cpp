/*
 * Makes repeatable pixel data from plain arithmetic and moves whole files to and from strings in
 * binary mode.
 */
#include "pixel_files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vellum::bench {

std::string patternedPixels(unsigned variant) {
  std::string bytes(kPixelFileBytes, '\0');
  for (unsigned i = 0; i < kPixelFileBytes / 4; ++i) {
    unsigned value = (i * 2654435761u) ^ (variant * 40503u);
    bytes[4 * i + 0] = static_cast<char>(value);
    bytes[4 * i + 1] = static_cast<char>(value >> 8);
    // This byte steps by one per pixel and wraps at 256: pixel 300 of variant 1 gets 301 - 256 =
    // 45.
    bytes[4 * i + 2] = static_cast<char>(i + variant);
    bytes[4 * i + 3] = static_cast<char>(i + (value >> 24));
  }
  return bytes;
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check below also catches a write that fails only then.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vellum::bench
