#include "loader_memory.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "jpeg_segments.h"

namespace vellum {
namespace {

using vips::VImage;

// JPEG headers past this are not read for the frame's layout; a progressive one is then taken
// to hold two bytes a sample.
constexpr std::size_t kJpegHeaderBytes = std::size_t{1} << 20;

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path, std::uint64_t offset,
                                    std::size_t size) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(size);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
  return bytes;
}

std::uint32_t little32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
         std::uint32_t{at[3]} << 24;
}

bool hasInt(const VImage& header, const char* name) {
  return header.get_typeof(name) == G_TYPE_INT && header.get_int(name) != 0;
}

std::uint64_t pixelsOf(const VImage& header) {
  return static_cast<std::uint64_t>(header.width()) * static_cast<std::uint64_t>(header.height());
}

// What a WebP is, from its chunks: lossless pixels (held whole, as ARGB, whatever the scale),
// an alpha plane (held whole, a byte a pixel) or an animation.
struct WebpLayout {
  bool lossless = false;
  bool alphaPlane = false;
  bool animated = false;
};

WebpLayout webpLayoutOf(const std::filesystem::path& path) {
  WebpLayout layout;
  std::uint64_t at = 12;
  for (int chunk = 0; chunk < 64; ++chunk) {
    const std::vector<std::uint8_t> head = readBytes(path, at, 8);
    if (head.size() < 8) break;
    const std::string_view kind(reinterpret_cast<const char*>(head.data()), 4);
    if (kind == "VP8L") layout.lossless = true;
    if (kind == "ALPH") layout.alphaPlane = true;
    if (kind == "ANIM") layout.animated = true;
    if (kind == "VP8 " || kind == "VP8L") break;
    const std::uint32_t size = little32(head.data() + 4);
    at += 8 + static_cast<std::uint64_t>(size) + (size & 1);
  }
  return layout;
}

// The bytes libtiff reads at once for the classic TIFF's directory `frame`: a strip (or, tiled, a
// row of tiles) as stored; nullopt when the directory cannot be read.
std::optional<std::uint64_t> tiffReadBytes(const std::filesystem::path& path, int frame) {
  const std::vector<std::uint8_t> head = readBytes(path, 0, 8);
  if (head.size() < 8) return std::nullopt;
  const bool little = head[0] == 'I';
  auto number = [little](const std::uint8_t* at, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
      const int byte = little ? size - 1 - i : i;
      value = value << 8 | at[byte];
    }
    return value;
  };
  if (number(head.data() + 2, 2) != 42) return std::nullopt;  // BigTIFF and others
  std::uint64_t directory = number(head.data() + 4, 4);
  for (int skipped = 0; skipped < frame; ++skipped) {
    const std::vector<std::uint8_t> count = readBytes(path, directory, 2);
    if (count.size() < 2 || directory == 0) return std::nullopt;
    const std::uint64_t entries = number(count.data(), 2);
    const std::vector<std::uint8_t> next = readBytes(path, directory + 2 + 12 * entries, 4);
    if (next.size() < 4) return std::nullopt;
    directory = number(next.data(), 4);
  }
  if (directory == 0) return std::nullopt;
  const std::vector<std::uint8_t> count = readBytes(path, directory, 2);
  if (count.size() < 2) return std::nullopt;
  const std::size_t entries = number(count.data(), 2);
  const std::vector<std::uint8_t> table = readBytes(path, directory + 2, 12 * entries);
  if (table.size() < 12 * entries) return std::nullopt;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t bits = 1;
  std::uint64_t samples = 1;
  std::uint64_t rowsPerStrip = 0;
  std::uint64_t tileWidth = 0;
  std::uint64_t tileHeight = 0;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint8_t* entry = table.data() + 12 * i;
    const std::uint32_t tag = number(entry, 2);
    const std::uint32_t type = number(entry + 2, 2);
    // SHORT values sit in the first two bytes of the value field, LONG in all four.
    const std::uint64_t value = type == 3 ? number(entry + 8, 2) : number(entry + 8, 4);
    switch (tag) {
      case 256:
        width = value;
        break;
      case 257:
        height = value;
        break;
      case 258:
        bits = number(entry + 4, 4) == 1 ? value : 16;
        break;
      case 277:
        samples = value;
        break;
      case 278:
        rowsPerStrip = value;
        break;
      case 322:
        tileWidth = value;
        break;
      case 323:
        tileHeight = value;
        break;
      default:
        break;
    }
  }
  if (width == 0 || height == 0) return std::nullopt;
  const std::uint64_t pixelBits =
      std::max<std::uint64_t>(1, bits) * std::max<std::uint64_t>(1, samples);
  if (tileWidth > 0 && tileHeight > 0) {
    const std::uint64_t across = (width + tileWidth - 1) / tileWidth;
    return across * tileWidth * tileHeight * pixelBits / 8;
  }
  const std::uint64_t rows = rowsPerStrip == 0 ? height : std::min(rowsPerStrip, height);
  return (width * pixelBits + 7) / 8 * rows;
}

// A progressive (or otherwise multi-scan) JPEG's coefficient buffer.
std::uint64_t jpegCoefficientBytes(const VImage& header, const std::filesystem::path& path) {
  if (!hasInt(header, "jpeg-multiscan")) return 0;
  const std::vector<std::uint8_t> head = readBytes(path, 0, kJpegHeaderBytes);
  if (std::optional<JpegSegments> segments = readJpegSegments(head)) {
    return segments->coefficientBytes;
  }
  return pixelsOf(header) * static_cast<std::uint64_t>(header.bands()) * 2;
}

}  // namespace

DecoderMemory loaderMemoryOf(const VImage& header, const std::filesystem::path& path, int frame) {
  DecoderMemory memory;
  memory.storedWidth = header.width();
  memory.storedHeight = header.height();
  memory.bytesPerPixel = header.bands() * static_cast<int>(vips_format_sizeof(header.format()));
  memory.alpha = header.has_alpha();
  const std::uint64_t pixels = pixelsOf(header);
  const auto pixelBytes = static_cast<std::uint64_t>(memory.bytesPerPixel);
  const std::string loader =
      header.get_typeof("vips-loader") != 0 ? header.get_string("vips-loader") : "";
  if (loader == "jpegload") {
    memory.shrink = LoadShrink::kJpegBlocks;
    memory.heldBytes = jpegCoefficientBytes(header, path);
    memory.kind = memory.heldBytes > 0 ? "a progressive JPEG" : "a JPEG";
  } else if (loader == "pngload") {
    const bool interlaced = hasInt(header, "interlaced");
    memory.heldBytes = interlaced ? pixels * pixelBytes : 0;
    memory.kind = interlaced ? "an interlaced PNG" : "a PNG";
  } else if (loader == "webpload") {
    const WebpLayout layout = webpLayoutOf(path);
    memory.wholeAtLoadSize = true;
    if (layout.animated) {
      // Frames are put together on a whole canvas, at full size.
      memory.heldBytes = 2 * pixels * 4;
      memory.kind = "an animated WebP";
    } else {
      memory.shrink = LoadShrink::kAnyWhole;
      memory.heldBytes = layout.lossless ? pixels * 4 : (layout.alphaPlane ? pixels : 0);
      memory.kind = layout.lossless ? "a lossless WebP" : "a WebP";
    }
  } else if (loader == "gifload") {
    // The decoder's frame and the copy libvips makes of it.
    memory.heldBytes = pixels * 5;
    memory.kind = "a GIF";
  } else if (loader == "heifload") {
    // The decoded planes and the interleaved picture made of them.
    memory.heldBytes = pixels * (pixelBytes + 4);
    const bool av1 = header.get_typeof("heif-compression") != 0 &&
                     std::string(header.get_string("heif-compression")) == "av1";
    memory.kind = av1 ? "an AVIF" : "a HEIF";
  } else if (loader == "tiffload") {
    const std::optional<std::uint64_t> read = tiffReadBytes(path, frame);
    memory.heldBytes = 2 * read.value_or(pixels * pixelBytes);
    memory.kind = "a TIFF";
  } else if (loader == "ppmload" || loader == "vipsload" || loader == "matrixload" ||
             loader == "csvload") {
    memory.kind = "a picture";
  } else if (loader == "magickload") {
    // ImageMagick keeps the whole picture at 16 bits a channel, and libvips a copy.
    memory.heldBytes = pixels * (8 + pixelBytes);
    memory.kind = "a picture";
  } else {
    memory.heldBytes = 2 * pixels * pixelBytes;
    memory.kind = "a picture";
  }
  return memory;
}

}  // namespace vellum
