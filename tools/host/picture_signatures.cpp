#include "picture_signatures.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "vellum/face_size.h"

namespace vellum::hostapp {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool startsWith(Bytes head, std::size_t at, std::string_view magic) {
  if (head.size() < at + magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), head.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::uint32_t littleEndian32(Bytes head, std::size_t at) {
  return static_cast<std::uint32_t>(head[at]) | static_cast<std::uint32_t>(head[at + 1]) << 8 |
         static_cast<std::uint32_t>(head[at + 2]) << 16 |
         static_cast<std::uint32_t>(head[at + 3]) << 24;
}

bool isBlank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// JPEG: start-of-image then the first segment's marker.
bool isJpeg(Bytes head, std::uint64_t) {
  return head.size() >= 4 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF &&
         head[3] >= 0xC0 && head[3] != 0xFF;
}

bool isWebp(Bytes head, std::uint64_t) {
  return startsWith(head, 0, "RIFF") && startsWith(head, 8, "WEBP");
}

bool isTiff(Bytes head, std::uint64_t) {
  return startsWith(head, 0, std::string_view("II*\0", 4)) ||
         startsWith(head, 0, std::string_view("MM\0*", 4)) ||
         startsWith(head, 0, std::string_view("II+\0", 4)) ||
         startsWith(head, 0, std::string_view("MM\0+", 4));
}

// BMP: "BM", the file's size, two reserved zero words, and a known header size.
bool isBmp(Bytes head, std::uint64_t fileSize) {
  if (head.size() < 18 || !startsWith(head, 0, "BM")) return false;
  const std::uint32_t headerSize = littleEndian32(head, 14);
  constexpr std::array<std::uint32_t, 6> kHeaderSizes = {12, 40, 52, 56, 108, 124};
  return littleEndian32(head, 2) == fileSize && littleEndian32(head, 6) == 0 &&
         std::find(kHeaderSizes.begin(), kHeaderSizes.end(), headerSize) != kHeaderSizes.end();
}

// An ISO media file ("ftyp" box first) of one of the brands.
bool hasBrand(Bytes head, std::initializer_list<std::string_view> brands) {
  if (!startsWith(head, 4, "ftyp")) return false;
  return std::any_of(brands.begin(), brands.end(),
                     [&](std::string_view brand) { return startsWith(head, 8, brand); });
}

bool isAvif(Bytes head, std::uint64_t) { return hasBrand(head, {"avif", "avis"}); }

bool isHeif(Bytes head, std::uint64_t) {
  return hasBrand(head, {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"});
}

bool isJpegXl(Bytes head, std::uint64_t fileSize) {
  if (startsWith(head, 0, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12))) return true;
  return fileSize != kFaceBytes && head.size() >= 2 && head[0] == 0xFF && head[1] == 0x0A;
}

// PNM (P1 to P7) and PFM (PF, Pf): the letter, its kind, a blank, then a number or a comment
// (or, for PAM, a field name).
bool isPnm(Bytes head, std::uint64_t) {
  if (head.size() < 4 || head[0] != 'P') return false;
  const std::uint8_t kind = head[1];
  if (!((kind >= '1' && kind <= '7') || kind == 'F' || kind == 'f') || !isBlank(head[2])) {
    return false;
  }
  std::size_t at = 3;
  while (at < head.size() && isBlank(head[at])) ++at;
  if (at >= head.size()) return false;
  const std::uint8_t next = head[at];
  // A PAM header (P7) goes on with its field names, the others with the width.
  return (next >= '0' && next <= '9') || next == '#' || (kind == '7' && next >= 'A' && next <= 'Z');
}

// JSON text: an object or array after optional blanks (and a byte order mark), and nothing in
// what was read that text never holds (control characters, or 0xFE and 0xFF, which UTF-8 never
// uses, while raw pixels are full of them).
bool isJsonText(Bytes head, std::uint64_t) {
  std::size_t at = startsWith(head, 0, "\xEF\xBB\xBF") ? 3 : 0;
  while (at < head.size() && isBlank(head[at])) ++at;
  if (at == head.size() || (head[at] != '{' && head[at] != '[')) return false;
  return std::none_of(head.begin() + static_cast<std::ptrdiff_t>(at), head.end(),
                      [](std::uint8_t c) { return (c < 0x20 && !isBlank(c)) || c >= 0xFE; });
}

struct Signature {
  const char* what;
  bool (*matches)(Bytes head, std::uint64_t fileSize);
};

constexpr std::array<Signature, 11> kSignatures = {{
    {"a PNG picture",
     [](Bytes head, std::uint64_t) { return startsWith(head, 0, "\x89PNG\r\n\x1A\n"); }},
    {"a JPEG picture", isJpeg},
    {"a GIF picture",
     [](Bytes head, std::uint64_t) {
       return startsWith(head, 0, "GIF87a") || startsWith(head, 0, "GIF89a");
     }},
    {"a WebP picture", isWebp},
    {"a TIFF picture", isTiff},
    {"a BMP picture", isBmp},
    {"an AVIF picture", isAvif},
    {"a HEIF picture", isHeif},
    {"a JPEG XL picture", isJpegXl},
    {"a PNM picture", isPnm},
    {"JSON text", isJsonText},
}};

}  // namespace

std::optional<std::string> recognisedFormat(std::span<const std::uint8_t> head,
                                            std::uint64_t fileSize) {
  head = head.first(std::min(head.size(), kSignatureBytes));
  for (const Signature& signature : kSignatures) {
    if (signature.matches(head, fileSize)) return signature.what;
  }
  return std::nullopt;
}

}  // namespace vellum::hostapp
