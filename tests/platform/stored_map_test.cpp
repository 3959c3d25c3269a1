/*
 * Checks that a map record survives encoding to NBT bytes and decoding back, and that damaged, cut
 * or foreign bytes are refused with a message. Most tests start from one sample record, encode it,
 * and then compare the decoded fields, look at the bytes themselves, or spoil the bytes before
 * decoding. Decoding is tried both into a record that owns its colours and into a view that leaves
 * them in the encoded string, which must outlive the view.
 */
#include "mc/stored_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "vellum/face_size.h"

namespace {

// Its values are picked to expose narrow or unsigned fields: the number needs more than 32 bits,
// one centre is near the top of the 32-bit range and the other is negative. Fields not set here
// keep the defaults of StoredMap.
StoredMap sampleMap() {
  StoredMap map;
  // Cut to 32 bits this would read back as 3.
  map.mapId = (std::int64_t{1} << 40) + 3;
  map.locked = true;
  map.scale = 4;
  map.xCenter = 1000000000;
  map.zCenter = -5;
  map.pixels.resize(vellum::kFacePixels);
  for (std::size_t i = 0; i < map.pixels.size(); ++i) {
    // The multiplier is odd, so the products stay distinct after being cut to 32 bits, and a
    // shifted or swapped pixel is noticed. Pixel 0 is 0 and pixel 1 is 2654435761.
    map.pixels[i] = static_cast<std::uint32_t>(i * 2654435761u);
  }
  return map;
}

TEST(StoredMapTest, DecodesWhatItEncodes) {
  StoredMap original = sampleMap();
  vellum::Result<StoredMap> result = decodeStoredMap(encodeStoredMap(original));
  ASSERT_TRUE(result.ok()) << result.status().message();
  const StoredMap& decoded = *result;
  EXPECT_EQ(decoded.mapId, original.mapId);
  // sampleMap() leaves the parent, width and height alone, so these checks also pin their
  // defaults.
  EXPECT_EQ(decoded.parentMapId, -1);
  EXPECT_TRUE(decoded.locked);
  EXPECT_EQ(decoded.scale, 4);
  EXPECT_EQ(decoded.width, 128);
  EXPECT_EQ(decoded.height, 128);
  EXPECT_EQ(decoded.xCenter, 1000000000);
  EXPECT_EQ(decoded.zCenter, -5);
  EXPECT_EQ(decoded.pixels, original.pixels);
}

// Every field is read back as it was written, whichever value it holds.
TEST(StoredMapTest, DecodesEveryFieldAsWritten) {
  // Sets the fields to other values than the sample's: locked goes from true to false, scale from
  // 4 to 0, and the large and the negative centre trade places. A decoder that ignored a field and
  // returned a constant would fail for one of the two records.
  StoredMap flipped = sampleMap();
  flipped.mapId = -77;
  flipped.parentMapId = 12;
  flipped.dimension = 2;
  flipped.fullyExplored = true;
  flipped.locked = false;
  flipped.scale = 0;
  flipped.xCenter = -3;
  flipped.zCenter = 1000000000;
  flipped.unlimitedTracking = true;
  for (const StoredMap& original : {sampleMap(), flipped}) {
    vellum::Result<StoredMap> decoded = decodeStoredMap(encodeStoredMap(original));
    ASSERT_TRUE(decoded.ok()) << decoded.status().message();
    SCOPED_TRACE(original.mapId);
    EXPECT_EQ(decoded->mapId, original.mapId);
    EXPECT_EQ(decoded->parentMapId, original.parentMapId);
    EXPECT_EQ(decoded->dimension, original.dimension);
    EXPECT_EQ(decoded->fullyExplored, original.fullyExplored);
    EXPECT_EQ(decoded->locked, original.locked);
    EXPECT_EQ(decoded->scale, original.scale);
    EXPECT_EQ(decoded->xCenter, original.xCenter);
    EXPECT_EQ(decoded->zCenter, original.zCenter);
    EXPECT_EQ(decoded->unlimitedTracking, original.unlimitedTracking);
  }
}

TEST(StoredMapTest, ViewLeavesTheColoursInTheStoredBytes) {
  // Kept in a named string because the view points into it; a temporary would be gone before the
  // checks run.
  const std::string bytes = encodeStoredMap(sampleMap());
  vellum::Result<StoredMapView> view = decodeStoredMapView(bytes);
  ASSERT_TRUE(view.ok()) << view.status().message();
  EXPECT_EQ(view->fields.mapId, sampleMap().mapId);
  EXPECT_TRUE(view->fields.pixels.empty());
  ASSERT_EQ(view->colours.size(), vellum::kFaceBytes);
  // The addresses are compared as integers because ordering pointers into unrelated objects is
  // unspecified, which is what a copied buffer would lead to.
  const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
  const auto colours = reinterpret_cast<std::uintptr_t>(view->colours.data());
  EXPECT_TRUE(colours >= start && colours + vellum::kFaceBytes <= start + bytes.size())
      << "the colours are viewed where they are stored, not copied";
  EXPECT_EQ(std::memcmp(view->colours.data(), sampleMap().pixels.data(), vellum::kFaceBytes), 0);
}

TEST(StoredMapTest, LayoutIsLittleEndianNbtWithColoursInFaceOrder) {
  std::string bytes = encodeStoredMap(sampleMap());
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(bytes[0], 10) << "root is a compound";
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 0) << "root name is empty";
  // "mapId" is the first field: Long (4), name length 5 little-endian, then 8 value bytes.
  EXPECT_EQ(bytes.substr(3, 8), std::string("\x04\x05\x00mapId", 8));
  // The value starts at byte 11: 3 bytes of root header, 1 of type, 2 of name length and 5 of
  // name.
  std::string idBytes = bytes.substr(11, 8);
  std::int64_t id = 0;
  std::memcpy(&id, idBytes.data(), 8);
  EXPECT_EQ(id, (std::int64_t{1} << 40) + 3);
  // The colours: ByteArray (7) "colors", 65,536 little-endian, then the pixels' own bytes.
  std::size_t at =
      bytes.find(std::string("\x07\x06\x00"
                             "colors",
                             9));
  ASSERT_NE(at, std::string::npos);
  // The type, name length and name take 1 + 2 + 6 = 9 bytes, the array length 4 more, so pixel 0
  // starts at offset 13 and pixel 1 at 17.
  EXPECT_EQ(bytes.substr(at + 9, 4), std::string("\x00\x00\x01\x00", 4));
  std::uint32_t second = 0;
  std::memcpy(&second, bytes.data() + at + 13 + 4, 4);
  // Pixel 1 is used because pixel 0 is zero and would look the same in either byte order.
  EXPECT_EQ(second, sampleMap().pixels[1]);
}

TEST(StoredMapTest, EveryTruncationIsRefusedWithoutReadingPastTheEnd) {
  std::string bytes = encodeStoredMap(sampleMap());
  // Cuts at each byte up to 400, where the small fields and their headers are dense, then in
  // strides of 997 (400, 1397, 2394 and so on) to keep the test quick.
  for (std::size_t length = 0; length < bytes.size(); length += (length < 400 ? 1 : 997)) {
    // A copy of exactly `length` bytes, so a read past the end is caught by sanitizers.
    std::string truncated = bytes.substr(0, length);
    vellum::Result<StoredMap> decoded = decodeStoredMap(truncated);
    EXPECT_FALSE(decoded.ok()) << "length " << length;
    EXPECT_FALSE(decoded.status().message().empty());
  }
}

struct DamagedValue {
  const char* name;
  std::string bytes;
};

void PrintTo(const DamagedValue& value, std::ostream* out) { *out << value.name; }

// Replaces the first occurrence only. The text must occur: otherwise find() gives npos and
// replace() throws std::out_of_range. Callers pass replacements of equal length, so the bytes
// around the damage keep their places.
std::string withReplaced(std::string bytes, const std::string& from, const std::string& to) {
  bytes.replace(bytes.find(from), from.size(), to);
  return bytes;
}

class DamagedStoredMapTest : public ::testing::TestWithParam<DamagedValue> {};

TEST_P(DamagedStoredMapTest, IsRefusedWithAReason) {
  vellum::Result<StoredMap> decoded = decodeStoredMap(GetParam().bytes);
  ASSERT_FALSE(decoded.ok());
  EXPECT_NE(decoded.status().message().find("not a stored map"), std::string::npos)
      << decoded.status().message();
}

// Encoded once and shared; the cases below damage copies of it.
const std::string kValid = encodeStoredMap(sampleMap());

// Byte strings are given with their lengths, since a plain literal would end at its first zero
// byte. In the colour length, 00 00 01 00 is 65,536 and 00 01 00 00 is 256, so the wrong-size case
// claims fewer bytes than follow. Type 14 lies beyond NBT's last, 12.
INSTANTIATE_TEST_SUITE_P(
    Values, DamagedStoredMapTest,
    ::testing::Values(
        DamagedValue{"Empty", ""},
        DamagedValue{"Text", "map of the world"},
        DamagedValue{"RootIsAList", std::string("\x09\x00\x00\x01\x00\x00\x00\x00", 8)},
        DamagedValue{"TrailingBytes", kValid + "x"},
        DamagedValue{"UnknownTag", withReplaced(kValid, std::string("\x01\x05\x00scale", 8),
                                                std::string("\x0e\x05\x00scale", 8))},
        DamagedValue{"ColoursOfWrongSize",
                     withReplaced(kValid, std::string("colors\x00\x00\x01\x00", 10),
                                  std::string("colors\x00\x01\x00\x00", 10))},
        DamagedValue{"ColourLengthBeyondTheEnd",
                     withReplaced(kValid, std::string("colors\x00\x00\x01\x00", 10),
                                  std::string("colors\xff\xff\xff\xff", 10))},
        DamagedValue{"OneColourTooMany",
                     encodeStoredMap(sampleMap(),
                                     std::vector<std::uint32_t>(vellum::kFacePixels + 1))},
        DamagedValue{"NoWidth",
                     [] {
                       // No width and no colours agree with each other (0 x 128 = 0), so comparing
                       // the count with the size is not enough to refuse this one.
                       StoredMap map = sampleMap();
                       map.width = 0;
                       return encodeStoredMap(map, {});
                     }()},
        DamagedValue{"NoHeight",
                     [] {
                       StoredMap map = sampleMap();
                       map.height = 0;
                       return encodeStoredMap(map, {});
                     }()},
        DamagedValue{"OneColourTooFew",
                     encodeStoredMap(sampleMap(),
                                     std::vector<std::uint32_t>(vellum::kFacePixels - 1))},
        DamagedValue{"WidthWithWrongType",
                     withReplaced(kValid, std::string("\x02\x05\x00width", 8),
                                  std::string("\x01\x05\x00width", 8))},
        DamagedValue{"MissingColours", withReplaced(kValid, "colors", "colorz")},
        DamagedValue{"DeeplyNestedLists", [] {
                       // An unnamed root compound holding an unnamed list, cut off before the
                       // list's own header.
                       std::string bytes("\x0a\x00\x00\x09\x00\x00", 6);
                       // Each 5 bytes are a list header saying "one element, itself a list", so
                       // this nests 100,000 deep. A decoder that recursed once a level without a
                       // limit could exhaust the stack.
                       for (int i = 0; i < 100000; ++i) bytes += std::string("\x09\x01\x00\x00\x00", 5);
                       return bytes;
                     }()}),
    [](const auto& info) { return std::string(info.param.name); });

// A record in Java Edition's byte order is named as such, not as damage somewhere inside it.
TEST(StoredMapTest, BigEndianRecordIsRecognised) {
  // Writes one NBT field with its two-byte name length high byte first. The high byte is fixed at
  // zero, so names must be shorter than 256 characters.
  auto field = [](char type, const std::string& name, const std::string& payload) {
    return std::string(1, type) + std::string(1, '\0') + static_cast<char>(name.size()) + name +
           payload;
  };
  // A well-formed record apart from its byte order: the number is -4294967295, the colour length
  // 00 01 00 00 is 65,536 when read high byte first, and the last zero byte closes the compound.
  std::string bigEndian =
      std::string("\x0a\x00\x00", 3) +
      field('\x04', "mapId", std::string("\xff\xff\xff\xff\x00\x00\x00\x01", 8)) +
      field('\x07', "colors", std::string("\x00\x01\x00\x00", 4) + std::string(65536, '\x11')) +
      std::string(1, '\0');
  vellum::Result<StoredMap> decoded = decodeStoredMap(bigEndian);
  ASSERT_FALSE(decoded.ok());
  EXPECT_NE(decoded.status().message().find("big-endian NBT"), std::string::npos)
      << decoded.status().message();
}

}  // namespace
