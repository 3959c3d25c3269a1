#include "exif_orientation.h"

namespace vellum {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kExifDirectoryTag = 0x8769;
constexpr std::uint16_t kShortType = 3;
constexpr std::uint16_t kLongType = 4;
constexpr std::size_t kEntrySize = 12;

// Reads integers of the block's byte order, refusing any read past its end.
class TiffReader {
 public:
  explicit TiffReader(std::span<const std::uint8_t> tiff) : tiff_(tiff) {}

  bool readByteOrder() {
    if (tiff_.size() < 8) return false;
    if (tiff_[0] == 'I' && tiff_[1] == 'I') {
      littleEndian_ = true;
    } else if (tiff_[0] == 'M' && tiff_[1] == 'M') {
      littleEndian_ = false;
    } else {
      return false;
    }
    std::uint16_t magic = 0;
    return u16(2, magic) && magic == 42;
  }

  bool u16(std::size_t at, std::uint16_t& value) const {
    if (at > tiff_.size() || tiff_.size() - at < 2) return false;
    const unsigned a = tiff_[at];
    const unsigned b = tiff_[at + 1];
    value = static_cast<std::uint16_t>(littleEndian_ ? a | b << 8 : a << 8 | b);
    return true;
  }

  bool u32(std::size_t at, std::uint32_t& value) const {
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    if (!u16(at, first) || !u16(at + 2, second)) return false;
    value = littleEndian_ ? std::uint32_t{first} | std::uint32_t{second} << 16
                          : std::uint32_t{first} << 16 | std::uint32_t{second};
    return true;
  }

 private:
  std::span<const std::uint8_t> tiff_;
  bool littleEndian_ = true;
};

// What one directory holds of interest.
struct Directory {
  bool valid = false;
  std::optional<int> orientation;  // Set when the tag is present and well formed.
  bool orientationPresent = false;
  std::uint32_t exifDirectory = 0;  // Offset of the EXIF sub-directory, 0 when none.
  std::uint32_t next = 0;           // Offset of the next directory, 0 when none.
};

Directory readDirectory(const TiffReader& reader, std::uint32_t offset) {
  Directory directory;
  std::uint16_t count = 0;
  if (!reader.u16(offset, count)) return directory;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t entry = std::size_t{offset} + 2 + std::size_t{i} * kEntrySize;
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t values = 0;
    if (!reader.u16(entry, tag) || !reader.u16(entry + 2, type) || !reader.u32(entry + 4, values)) {
      return directory;
    }
    if (tag == kOrientationTag) {
      if (directory.orientationPresent) return directory;  // Two answers: neither is sure.
      directory.orientationPresent = true;
      std::uint16_t value = 0;
      if (type == kShortType && values == 1 && reader.u16(entry + 8, value) && value >= 1 &&
          value <= 8) {
        directory.orientation = value;
      }
    } else if (tag == kExifDirectoryTag && type == kLongType && values == 1) {
      if (!reader.u32(entry + 8, directory.exifDirectory)) return directory;
    }
  }
  if (!reader.u32(std::size_t{offset} + 2 + std::size_t{count} * kEntrySize, directory.next)) {
    return directory;
  }
  directory.valid = true;
  return directory;
}

// True when the directory at `offset` (0: none) cannot be read or names an orientation.
bool mayHoldOrientation(const TiffReader& reader, std::uint32_t offset, std::uint32_t first) {
  if (offset == 0) return false;
  if (offset == first) return true;  // A loop back to the first directory is damage.
  const Directory directory = readDirectory(reader, offset);
  return !directory.valid || directory.orientationPresent;
}

}  // namespace

std::optional<int> readExifOrientation(std::span<const std::uint8_t> tiff) {
  TiffReader reader(tiff);
  std::uint32_t first = 0;
  if (!reader.readByteOrder() || !reader.u32(4, first)) return std::nullopt;
  const Directory directory = readDirectory(reader, first);
  if (!directory.valid) return std::nullopt;
  if (directory.orientationPresent) return directory.orientation;
  // Readers that look for the tag in every directory would find one placed elsewhere.
  if (mayHoldOrientation(reader, directory.next, first) ||
      mayHoldOrientation(reader, directory.exifDirectory, first)) {
    return std::nullopt;
  }
  return 1;
}

}  // namespace vellum
