#include "picture_signatures.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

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

std::uint32_t bigEndian32(Bytes head, std::size_t at) {
  return static_cast<std::uint32_t>(head[at]) << 24 |
         static_cast<std::uint32_t>(head[at + 1]) << 16 |
         static_cast<std::uint32_t>(head[at + 2]) << 8 | static_cast<std::uint32_t>(head[at + 3]);
}

unsigned bigEndian16(Bytes head, std::size_t at) {
  return static_cast<unsigned>(head[at]) << 8 | head[at + 1];
}

bool isBlank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Each format's structure is followed as far as the bytes read go: a file whose head holds all
// of it (every pixel file does) is a picture only when the structure holds throughout, which
// raw pixels that merely start like a signature never do. Where the head ends first, what was
// read decides.
bool headIsWholeFile(Bytes head, std::uint64_t fileSize) { return head.size() >= fileSize; }

// JPEG: start-of-image, then marker segments whose lengths lead from one to the next, a frame
// header of a real size, up to the first scan's header.
bool isJpeg(Bytes head, std::uint64_t fileSize) {
  if (head.size() < 4 || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF || head[3] < 0xC0 ||
      head[3] == 0xFF) {
    return false;
  }
  const bool mayEnd = !headIsWholeFile(head, fileSize);
  bool frame = false;
  std::size_t at = 2;
  while (true) {
    if (at >= head.size()) return mayEnd;
    if (head[at] != 0xFF) return false;
    while (at < head.size() && head[at] == 0xFF) ++at;  // fill bytes
    if (at >= head.size()) return mayEnd;
    const std::uint8_t marker = head[at++];
    // Before the first scan only segments with a length come: no restart, end or start marker.
    if (marker < 0xC0 || marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7)) {
      return false;
    }
    if (at + 2 > head.size()) return mayEnd;
    const std::size_t length = bigEndian16(head, at);
    if (length < 2) return false;
    const bool whole = at + length <= head.size();
    const bool isFrame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (isFrame && whole) {
      const std::size_t components = length >= 8 ? head[at + 7] : 0;
      if (length < 8 || bigEndian16(head, at + 5) == 0 || components < 1 || components > 4 ||
          length != 8 + 3 * components) {
        return false;
      }
      frame = true;
    }
    if (marker == 0xDA) {
      if (!whole) return mayEnd && frame;
      const std::size_t components = length >= 3 ? head[at + 2] : 0;
      return frame && components >= 1 && components <= 4 && length == 6 + 2 * components;
    }
    at += length;
  }
}

// The boxes that come after "ftyp" in HEIF and AVIF files.
constexpr std::string_view kFollowingBoxes[] = {"meta", "free", "skip", "mdat",
                                                "moov", "uuid", "wide"};

// The CRC-32 of PNG chunks (and zlib).
std::uint32_t crc32Of(Bytes bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// PNG: the signature, then an IHDR chunk of a real size and kind whose CRC matches.
bool isPng(Bytes head, std::uint64_t fileSize) {
  if (!startsWith(head, 0, "\x89PNG\r\n\x1A\n")) return false;
  constexpr std::size_t kHeaderEnd = 8 + 8 + 13 + 4;
  if (head.size() < kHeaderEnd) return !headIsWholeFile(head, fileSize);
  if (bigEndian32(head, 8) != 13 || !startsWith(head, 12, "IHDR")) return false;
  const std::uint32_t width = bigEndian32(head, 16);
  const std::uint32_t height = bigEndian32(head, 20);
  const unsigned depth = head[24];
  const unsigned colour = head[25];
  const bool depthFits =
      (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
      (colour == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
      ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16));
  return width > 0 && width <= 0x7FFFFFFFu && height > 0 && height <= 0x7FFFFFFFu && depthFits &&
         head[26] == 0 && head[27] == 0 && head[28] <= 1 &&
         crc32Of(head.subspan(12, 17)) == bigEndian32(head, 29);
}

// GIF: the signature, a screen of a real size, and after its colour table a block that can
// come there (an extension, an image or the trailer).
bool isGif(Bytes head, std::uint64_t fileSize) {
  if (!startsWith(head, 0, "GIF87a") && !startsWith(head, 0, "GIF89a")) return false;
  if (head.size() < 13) return !headIsWholeFile(head, fileSize);
  if ((head[6] | head[7] << 8) == 0 || (head[8] | head[9] << 8) == 0) return false;
  const std::size_t table = (head[10] & 0x80) != 0 ? 3u << (1 + (head[10] & 0x07)) : 0;
  const std::size_t next = 13 + table;
  if (next >= head.size()) return !headIsWholeFile(head, fileSize);
  return head[next] == 0x21 || head[next] == 0x2C || head[next] == 0x3B;
}

// WebP: a RIFF file no longer than the file that holds it, whose first chunk is an image's.
bool isWebp(Bytes head, std::uint64_t fileSize) {
  if (!startsWith(head, 0, "RIFF") || !startsWith(head, 8, "WEBP")) return false;
  if (std::uint64_t{littleEndian32(head, 4)} + 8 > fileSize) return false;
  if (head.size() < 16) return !headIsWholeFile(head, fileSize);
  return startsWith(head, 12, "VP8 ") || startsWith(head, 12, "VP8L") ||
         startsWith(head, 12, "VP8X");
}

// TIFF: the byte order, the version, and a first directory inside the file with a plausible
// count of entries of known types.
bool isTiff(Bytes head, std::uint64_t fileSize) {
  const bool little = startsWith(head, 0, std::string_view("II*\0", 4));
  const bool big = startsWith(head, 0, std::string_view("MM\0*", 4));
  if (startsWith(head, 0, std::string_view("II+\0", 4)) ||
      startsWith(head, 0, std::string_view("MM\0+", 4))) {
    // BigTIFF: 8-byte offsets, said in the header.
    if (head.size() < 8) return !headIsWholeFile(head, fileSize);
    return (head[4] | head[5]) == 8 && head[6] == 0 && head[7] == 0;
  }
  if (!little && !big) return false;
  if (head.size() < 8) return !headIsWholeFile(head, fileSize);
  auto number = [&](std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      value = value << 8 | head[at + static_cast<std::size_t>(little ? bytes - 1 - i : i)];
    }
    return value;
  };
  const std::uint32_t directory = number(4, 4);
  if (directory < 8 || directory + 2 > fileSize) return false;
  if (directory + 2 > head.size()) return !headIsWholeFile(head, fileSize);
  const std::uint32_t entries = number(directory, 2);
  if (entries == 0 || entries > 4096) return false;
  if (directory + 2 + 12 > head.size()) return !headIsWholeFile(head, fileSize);
  const std::uint32_t type = number(directory + 4, 2);
  return type >= 1 && type <= 18;
}

// BMP: "BM", the file's size, two reserved zero words, and a known header size.
bool isBmp(Bytes head, std::uint64_t fileSize) {
  if (head.size() < 18 || !startsWith(head, 0, "BM")) return false;
  const std::uint32_t headerSize = littleEndian32(head, 14);
  constexpr std::array<std::uint32_t, 6> kHeaderSizes = {12, 40, 52, 56, 108, 124};
  return littleEndian32(head, 2) == fileSize && littleEndian32(head, 6) == 0 &&
         std::find(kHeaderSizes.begin(), kHeaderSizes.end(), headerSize) != kHeaderSizes.end();
}

// An ISO media file of one of the brands: an "ftyp" box of a size that fits the file, its brands
// four letters each, then a box that follows it in such files.
bool hasBrand(Bytes head, std::uint64_t fileSize, std::initializer_list<std::string_view> brands) {
  if (!startsWith(head, 4, "ftyp")) return false;
  if (!std::any_of(brands.begin(), brands.end(),
                   [&](std::string_view brand) { return startsWith(head, 8, brand); })) {
    return false;
  }
  const std::uint32_t box = bigEndian32(head, 0);
  if (box < 16 || box % 4 != 0 || box > fileSize) return false;
  if (box + 8 > head.size()) return !headIsWholeFile(head, fileSize);
  for (std::size_t at = 16; at < box; ++at) {
    if (head[at] < 0x20 || head[at] > 0x7E) return false;
  }
  const std::uint32_t next = bigEndian32(head, box);
  return (next >= 8 || next == 0) &&
         std::any_of(std::begin(kFollowingBoxes), std::end(kFollowingBoxes),
                     [&](std::string_view type) { return startsWith(head, box + 4, type); });
}

bool isAvif(Bytes head, std::uint64_t fileSize) {
  return hasBrand(head, fileSize, {"avif", "avis"});
}

bool isHeif(Bytes head, std::uint64_t fileSize) {
  return hasBrand(head, fileSize, {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"});
}

bool isJpegXl(Bytes head, std::uint64_t fileSize) {
  if (startsWith(head, 0, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12))) return true;
  return fileSize != kFaceBytes && head.size() >= 2 && head[0] == 0xFF && head[1] == 0x0A;
}

bool isText(std::uint8_t c) { return (c >= 0x20 && c < 0x7F) || isBlank(c); }

// The header numbers of a binary PNM (width, height and, but for P4, the largest value) read
// from `at`, comments skipped, and where its pixels start; nullopt when the head ends first or
// the header is not made of numbers.
struct PnmHeader {
  std::uint64_t numbers[3] = {0, 0, 0};
  std::size_t pixelsAt = 0;
};

std::optional<PnmHeader> readPnmHeader(Bytes head, std::size_t at, int count) {
  PnmHeader header;
  for (int n = 0; n < count; ++n) {
    while (at < head.size() && (isBlank(head[at]) || head[at] == '#')) {
      if (head[at] == '#') {
        while (at < head.size() && head[at] != '\n') ++at;
      }
      ++at;
    }
    if (at >= head.size() || head[at] < '0' || head[at] > '9') return std::nullopt;
    while (at < head.size() && head[at] >= '0' && head[at] <= '9' &&
           header.numbers[n] < (1u << 30)) {
      header.numbers[n] = header.numbers[n] * 10 + (head[at++] - '0');
    }
    if (at >= head.size() || !isBlank(head[at])) return std::nullopt;
  }
  header.pixelsAt = at + 1;
  return header;
}

// PNM (P1 to P7) and PFM (PF, Pf): the letter, its kind, a blank, then a number or a comment
// (or, for PAM, a field name). A binary one whose whole header was read must be exactly as long
// as its pixels say; a text one is text throughout what was read.
bool isPnm(Bytes head, std::uint64_t fileSize) {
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
  if (!((next >= '0' && next <= '9') || next == '#' ||
        (kind == '7' && next >= 'A' && next <= 'Z'))) {
    return false;
  }
  if (kind >= '1' && kind <= '3') return std::all_of(head.begin(), head.end(), isText);
  if (kind == '7') {
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    const std::size_t end = text.find("ENDHDR");
    const Bytes header = head.first(end == std::string_view::npos ? head.size() : end);
    return std::all_of(header.begin(), header.end(), isText) &&
           (end != std::string_view::npos || !headIsWholeFile(head, fileSize));
  }
  const bool bitmap = kind == '4';
  const bool floats = kind == 'F' || kind == 'f';
  const std::optional<PnmHeader> header = readPnmHeader(head, 3, bitmap ? 2 : 3);
  if (!header) return !headIsWholeFile(head, fileSize) && head.size() < 64;
  const std::uint64_t width = header->numbers[0];
  const std::uint64_t height = header->numbers[1];
  std::uint64_t pixelBytes = 0;
  if (bitmap) {
    pixelBytes = (width + 7) / 8 * height;
  } else if (floats) {
    pixelBytes = width * height * (kind == 'F' ? 3 : 1) * 4;
  } else {
    const std::uint64_t channels = kind == '6' ? 3 : 1;
    pixelBytes = width * height * channels * (header->numbers[2] > 255 ? 2 : 1);
  }
  return width > 0 && height > 0 && header->pixelsAt + pixelBytes == fileSize;
}

// JSON text: an object or array after optional blanks (and a byte order mark), and nothing in
// what was read that text never holds (control characters, or 0xFE and 0xFF, which UTF-8 never
// uses, while raw pixels are full of them).
bool isJsonText(Bytes head, std::uint64_t fileSize) {
  std::size_t at = startsWith(head, 0, "\xEF\xBB\xBF") ? 3 : 0;
  while (at < head.size() && isBlank(head[at])) ++at;
  if (at == head.size() || (head[at] != '{' && head[at] != '[')) return false;
  if (!std::none_of(head.begin() + static_cast<std::ptrdiff_t>(at), head.end(),
                    [](std::uint8_t c) { return (c < 0x20 && !isBlank(c)) || c >= 0xFE; })) {
    return false;
  }
  // All of it in hand: it must be JSON, whole.
  return !headIsWholeFile(head, fileSize) ||
         nlohmann::json::accept(head.begin() + static_cast<std::ptrdiff_t>(at), head.end());
}

struct Signature {
  const char* what;
  bool (*matches)(Bytes head, std::uint64_t fileSize);
};

constexpr std::array<Signature, 11> kSignatures = {{
    {"a PNG picture", isPng},
    {"a JPEG picture", isJpeg},
    {"a GIF picture", isGif},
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

bool mayHaveSignature(std::span<const std::uint8_t> lead) {
  if (lead.size() < kSignatureLeadBytes) return true;
  // The first byte of every signature above (a JSON text's byte order mark, blank or bracket),
  // or the box that HEIF, AVIF and JPEG XL's container begin with.
  constexpr std::string_view kFirstBytes(
      "\x89\xFF"
      "GRIMBP"
      "\xEF{[ \t\n\r");
  return kFirstBytes.find(static_cast<char>(lead[0])) != std::string_view::npos ||
         startsWith(lead, 4, "ftyp") || startsWith(lead, 0, std::string_view("\0\0\0\x0C", 4));
}

std::optional<std::string> recognisedFormat(std::span<const std::uint8_t> head,
                                            std::uint64_t fileSize) {
  head = head.first(std::min(head.size(), kSignatureBytes));
  for (const Signature& signature : kSignatures) {
    if (signature.matches(head, fileSize)) return signature.what;
  }
  return std::nullopt;
}

}  // namespace vellum::hostapp
