// Reading what a JPEG's segments say about showing it: EXIF orientation from hand-made TIFF
// blocks (well formed, damaged and hostile), the segment scan, and telling sRGB profiles apart.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/exif_orientation.h"
#include "imaging/jpeg_segments.h"
#include "imaging/srgb_profile.h"
#include "test_pictures.h"

namespace vellum {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One directory entry, written as 12 bytes in this order: 2 for the tag, 2 for the type, 4 for the
// count, 4 for the value. The offset sums in `tiff` and the cut positions in the cases rely on
// that size.
struct Entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::uint32_t value;  // Short values in the first two bytes of the value field.
};

constexpr std::uint16_t kOrientation = 0x0112;
// TIFF type codes: a short is 16 bits wide, a long 32.
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;

// Writes integers in either byte order.
class TiffWriter {
 public:
  // Writes the 8-byte header: byte order mark, the number 42, and 8 as the offset of the first
  // directory. Since that offset is fixed, the first `directory` call has to come straight after
  // construction.
  explicit TiffWriter(bool littleEndian) : little_(littleEndian) {
    bytes_ = little_ ? Bytes{'I', 'I'} : Bytes{'M', 'M'};
    u16(42);
    u32(8);
  }
  // Keeps only the low 16 bits of `value`, so callers may pass wider integers. 0x0112 becomes 12
  // 01 in little-endian order and 01 12 in big-endian order.
  void u16(std::uint32_t value) {
    const std::uint8_t low = value & 0xFF;
    const std::uint8_t high = (value >> 8) & 0xFF;
    if (little_) {
      bytes_.insert(bytes_.end(), {low, high});
    } else {
      bytes_.insert(bytes_.end(), {high, low});
    }
  }
  void u32(std::uint32_t value) {
    // The halves must swap along with the bytes inside them: 8 is written as 08 00 00 00 or as 00
    // 00 00 08.
    if (little_) {
      u16(value & 0xFFFF);
      u16(value >> 16);
    } else {
      u16(value >> 16);
      u16(value & 0xFFFF);
    }
  }
  // A directory at the current end; `next` is the offset of the one after it (0: none).
  void directory(const std::vector<Entry>& entries, std::uint32_t next) {
    u16(static_cast<std::uint32_t>(entries.size()));
    for (const Entry& entry : entries) {
      u16(entry.tag);
      u16(entry.type);
      u32(entry.count);
      // A single short sits at the front of the 4-byte field in both byte orders. Written as a
      // 32-bit number, a big-endian 3 would be 00 00 00 03 and its first two bytes would read as
      // 0; this way it is 00 03 00 00.
      if (entry.type == kShort && entry.count == 1) {
        u16(entry.value);
        u16(0);
      } else {
        u32(entry.value);
      }
    }
    u32(next);
  }
  std::size_t size() const { return bytes_.size(); }
  Bytes bytes() const { return bytes_; }

 private:
  bool little_;
  Bytes bytes_;
};

// A block whose first directory holds `entries`, followed when given by a second directory.
Bytes tiff(bool littleEndian, const std::vector<Entry>& entries,
           const std::optional<std::vector<Entry>>& second = std::nullopt) {
  TiffWriter writer(littleEndian);
  // Header, entry count, entries and next offset of the first directory add up to where the second
  // one begins. With one entry that is 8 + 2 + 12 + 4 = 26.
  const auto secondAt = static_cast<std::uint32_t>(8 + 2 + 12 * entries.size() + 4);
  writer.directory(entries, second ? secondAt : 0);
  if (second) writer.directory(*second, 0);
  return writer.bytes();
}

// `expected` is empty when the block must not be relied on, and 1 when it is well formed but names
// no orientation.
struct OrientationCase {
  std::string name;
  Bytes block;
  std::optional<int> expected;
};

// GoogleTest calls this to show a parameter, so a failure prints the case name and not a dump of
// the block.
void PrintTo(const OrientationCase& c, std::ostream* out) { *out << c.name; }

class ExifOrientationTest : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(ExifOrientationTest, ReadsOnlyWhatIsSure) {
  EXPECT_EQ(readExifOrientation(GetParam().block), GetParam().expected);
}

// Takes its own copy, so the caller's block stays whole. A `size` beyond the end would pad with
// zeros and not cut.
Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

Bytes withFirstDirectoryAt(Bytes bytes, std::uint8_t offset) {
  // This is the lowest byte of the header's directory offset; the other three stay 0, so the new
  // offset is exactly `offset`. A big-endian block would need byte 7 changed instead.
  bytes[4] = offset;  // Little-endian.
  return bytes;
}

const Entry kWidth{0x0100, kShort, 1, 640};

// Entries start at byte 10, so a cut to 20 ends inside the first entry, and a cut to 22 keeps one
// whole entry but loses the next offset. In "entry_count_past_end" the count reads 65535 with no
// entry behind it. The "bad_byte_order" and "bad_magic" blocks otherwise hold a valid empty
// directory, which would give 1, so the header alone must cause the refusal.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ExifOrientationTest,
    ::testing::Values(
        OrientationCase{"little_endian", tiff(true, {kWidth, {kOrientation, kShort, 1, 6}}), 6},
        OrientationCase{"big_endian", tiff(false, {{kOrientation, kShort, 1, 3}, kWidth}), 3},
        OrientationCase{"every_value_in_range", tiff(true, {{kOrientation, kShort, 1, 8}}), 8},
        OrientationCase{"no_orientation", tiff(true, {kWidth}), 1},
        OrientationCase{"empty_directory", tiff(true, {}), 1},
        OrientationCase{"zero", tiff(true, {{kOrientation, kShort, 1, 0}}), std::nullopt},
        OrientationCase{"nine", tiff(true, {{kOrientation, kShort, 1, 9}}), std::nullopt},
        OrientationCase{"long_type", tiff(true, {{kOrientation, kLong, 1, 6}}), std::nullopt},
        OrientationCase{"two_values", tiff(true, {{kOrientation, kShort, 2, 6}}), std::nullopt},
        OrientationCase{"twice",
                        tiff(true, {{kOrientation, kShort, 1, 6}, {kOrientation, kShort, 1, 6}}),
                        std::nullopt},
        OrientationCase{"only_in_second_directory",
                        tiff(true, {kWidth}, std::vector<Entry>{{kOrientation, kShort, 1, 6}}),
                        std::nullopt},
        OrientationCase{"second_directory_without_it",
                        tiff(true, {kWidth}, std::vector<Entry>{kWidth}), 1},
        OrientationCase{"truncated_in_entry",
                        cut(tiff(true, {kWidth, {kOrientation, kShort, 1, 6}}), 20), std::nullopt},
        OrientationCase{"truncated_before_next_offset",
                        cut(tiff(true, {{kOrientation, kShort, 1, 6}}), 22), std::nullopt},
        OrientationCase{"directory_past_end",
                        withFirstDirectoryAt(tiff(true, {{kOrientation, kShort, 1, 6}}), 200),
                        std::nullopt},
        OrientationCase{"entry_count_past_end", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF},
                        std::nullopt},
        OrientationCase{"bad_byte_order", Bytes{'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                        std::nullopt},
        OrientationCase{"bad_magic", Bytes{'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                        std::nullopt},
        OrientationCase{"empty", Bytes{}, std::nullopt}),
    [](const ::testing::TestParamInfo<OrientationCase>& info) { return info.param.name; });

// A segment with `marker` and `payload`.
Bytes segment(std::uint8_t marker, const std::string& payload) {
  // The length field counts its own two bytes but not the marker: a 4-byte payload gives 00 06.
  // Payloads must stay within 65533 bytes to fit the field.
  const std::size_t length = payload.size() + 2;
  Bytes bytes = {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length & 0xFF)};
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

Bytes jpegOf(const std::vector<Bytes>& segments) {
  Bytes bytes = {0xFF, 0xD8};
  for (const Bytes& s : segments) bytes.insert(bytes.end(), s.begin(), s.end());
  // The picture ends with the start-of-scan segment, with no image data or end marker after it, so
  // a reader has to be content once it reaches the scan.
  const Bytes scan = segment(0xDA, std::string(10, '\0'));
  bytes.insert(bytes.end(), scan.begin(), scan.end());
  return bytes;
}

std::string iccChunk(int sequence, int count, const std::string& data) {
  // The explicit 12 keeps the zero byte that ends the identifier; built from the bare literal, the
  // string would stop before it. Sequence numbers count from 1.
  return std::string("ICC_PROFILE\0", 12) + char(sequence) + char(count) + data;
}

TEST(JpegSegmentsTest, FindsExifAndJoinsIccChunksInOrder) {
  // Chunk 2 comes before chunk 1 with the EXIF segment between them, so joining in file order
  // would give "worldhello ".
  const Bytes jpeg = jpegOf({segment(0xE0, "JFIF"), segment(0xE2, iccChunk(2, 2, "world")),
                             segment(0xE1, std::string("Exif\0\0", 6) + "TIFF"),
                             segment(0xE2, iccChunk(1, 2, "hello "))});
  std::optional<JpegSegments> segments = readJpegSegments(jpeg);
  ASSERT_TRUE(segments.has_value());
  ASSERT_EQ(segments->exifBlocks.size(), 1U);
  // The block starts after the six-byte "Exif" prefix, at the point where the TIFF header belongs.
  EXPECT_EQ(std::string(segments->exifBlocks[0].begin(), segments->exifBlocks[0].end()), "TIFF");
  EXPECT_EQ(std::string(segments->iccProfile.begin(), segments->iccProfile.end()), "hello world");
  EXPECT_FALSE(segments->iccProfileBroken);
  EXPECT_FALSE(segments->adobeSegment);
}

TEST(JpegSegmentsTest, FlagsBrokenProfilesAndAdobeSegments) {
  // In turn: the second of two chunks is absent, two chunks share number 1, a chunk is numbered 0,
  // and the identifier has no sequence or count after it. Each still reads successfully; only the
  // flag reports the broken profile.
  for (const auto& chunks : std::vector<std::vector<Bytes>>{
           {segment(0xE2, iccChunk(1, 2, "half"))},
           {segment(0xE2, iccChunk(1, 1, "a")), segment(0xE2, iccChunk(1, 1, "b"))},
           {segment(0xE2, iccChunk(0, 1, "zero"))},
           {segment(0xE2, std::string("ICC_PROFILE\0", 12))}}) {
    std::optional<JpegSegments> segments = readJpegSegments(jpegOf(chunks));
    ASSERT_TRUE(segments.has_value());
    EXPECT_TRUE(segments->iccProfileBroken);
  }
  std::optional<JpegSegments> adobe =
      readJpegSegments(jpegOf({segment(0xEE, std::string("Adobe\0\0\0\0\0\2", 11))}));
  ASSERT_TRUE(adobe.has_value());
  EXPECT_TRUE(adobe->adobeSegment);
}

TEST(JpegSegmentsTest, RefusesDamagedStructure) {
  const Bytes whole = jpegOf({segment(0xE1, std::string("Exif\0\0", 6) + "TIFF")});
  // The whole picture is 2 + 14 + 14 = 30 bytes, so this tries lengths 0 to 29. The longest lacks
  // just the last byte of the scan segment and must still be refused.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(readJpegSegments(Bytes(whole.begin(), whole.begin() + static_cast<long>(size))))
        << "cut to " << size << " bytes";
  }
  EXPECT_FALSE(readJpegSegments(Bytes{0x89, 'P', 'N', 'G', 0, 0}));
  // A length that points past the end, and one too short to hold itself.
  EXPECT_FALSE(readJpegSegments(Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 0, 0}));
  // Were the bad length taken as 2, the following FF DA 00 02 would pass for a complete, empty
  // scan segment.
  EXPECT_FALSE(readJpegSegments(Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xDA, 0, 2}));
  // Bytes that are not a marker where one must be.
  EXPECT_FALSE(readJpegSegments(Bytes{0xFF, 0xD8, 0x00, 0xE1, 0x00, 0x02, 0xFF, 0xDA, 0, 2}));
}

// A minimal RGB profile whose description tag (of `type`) holds `text`.
Bytes profileDescribedAs(const std::string& text, const std::string& type = "desc") {
  // The fixed 128-byte ICC header, zero except for the colour space at byte 16 and the signature
  // at byte 36.
  Bytes profile(128, 0);
  std::copy_n("RGB ", 4, profile.begin() + 16);
  std::copy_n("acsp", 4, profile.begin() + 36);
  // ICC numbers are big-endian, so the highest byte goes first.
  auto u32 = [&](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) profile.push_back((value >> shift) & 0xFF);
  };
  u32(1);
  profile.insert(profile.end(), {'d', 'e', 's', 'c'});
  // The element follows the header, the 4-byte tag count and the single 12-byte tag entry, so it
  // begins at byte 144.
  const std::uint32_t offset = 128 + 4 + 12;
  Bytes element(type.begin(), type.end());
  // Four reserved zero bytes follow the type name.
  element.resize(8, 0);
  if (type == "desc") {
    // The length counts the closing zero byte: "sRGB" is stored as 5.
    for (int shift = 24; shift >= 0; shift -= 8)
      element.push_back(((text.size() + 1) >> shift) & 0xFF);
    element.insert(element.end(), text.begin(), text.end());
    element.push_back(0);
  } else {  // mluc: one record of UTF-16BE text.
    // One record, 12 bytes long: language and country, text length in bytes, text offset.
    for (std::uint32_t value : {1U, 12U}) {
      for (int shift = 24; shift >= 0; shift -= 8) element.push_back((value >> shift) & 0xFF);
    }
    element.insert(element.end(), {'e', 'n', 'U', 'S'});
    // The offset counts from the start of the element: 8 + 4 + 4 + 12 = 28, right behind the
    // record.
    for (std::uint32_t value : {std::uint32_t(text.size() * 2), 28U}) {
      for (int shift = 24; shift >= 0; shift -= 8) element.push_back((value >> shift) & 0xFF);
    }
    // A zero high byte makes valid UTF-16BE only for ASCII text.
    for (char c : text) element.insert(element.end(), {0, static_cast<std::uint8_t>(c)});
  }
  // The element is built before this point because its size belongs in the tag entry, and it must
  // be appended last to land at `offset`.
  u32(offset);
  u32(static_cast<std::uint32_t>(element.size()));
  profile.insert(profile.end(), element.begin(), element.end());
  return profile;
}

TEST(SrgbProfileTest, KnowsSrgbByItsDescription) {
  EXPECT_TRUE(isSrgbProfile(profileDescribedAs("sRGB IEC61966-2.1")));
  EXPECT_TRUE(isSrgbProfile(profileDescribedAs("sRGB")));
  EXPECT_TRUE(isSrgbProfile(profileDescribedAs("sRGB IEC61966-2-1 black scaled")));
  EXPECT_TRUE(isSrgbProfile(profileDescribedAs("sRGB IEC61966-2.1", "mluc")));
  EXPECT_FALSE(isSrgbProfile(profileDescribedAs("Display P3")));
  // Starting with "sRGB" is not enough: this description does so too and must be turned down,
  // while the "black scaled" one above is accepted.
  EXPECT_FALSE(isSrgbProfile(profileDescribedAs("sRGB v4 ICC preference perceptual intent beta")));
  EXPECT_FALSE(isSrgbProfile(profileDescribedAs("Adobe RGB (1998)", "mluc")));
  Bytes grey = profileDescribedAs("sRGB");
  // Overwrites the colour space in the header, so a matching description alone must not decide the
  // answer.
  std::copy_n("GRAY", 4, grey.begin() + 16);
  EXPECT_FALSE(isSrgbProfile(grey));
  const Bytes whole = profileDescribedAs("sRGB IEC61966-2.1");
  // Even the longest cut, which drops only the zero byte closing the text, leaves the tag's stated
  // size reaching past the end.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(isSrgbProfile(Bytes(whole.begin(), whole.begin() + static_cast<long>(size))))
        << "cut to " << size << " bytes";
  }
}

}  // namespace
}  // namespace vellum
