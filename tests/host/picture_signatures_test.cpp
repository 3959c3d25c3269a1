// Telling pictures and JSON text from raw pixel files by their first bytes: each format given
// where a pixel file belongs is recognised, and faces whose first pixels look like a signature's
// first bytes are not taken for pictures.
#include "picture_signatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "child_process.h"
#include "temporary_folder.h"
#include "vellum/face_size.h"

namespace {

using vellum::kFaceBytes;
using vellum::hostapp::kSignatureLeadBytes;
using vellum::hostapp::mayHaveSignature;
using vellum::hostapp::recognisedFormat;

struct SignatureCase {
  const char* name;
  std::string head;      // the file's first bytes
  std::uint64_t size;    // the file's size
  const char* expected;  // what it is; null: a pixel file
};

std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int value : values) text.push_back(static_cast<char>(value));
  return text;
}

// The first bytes of a BMP file of size bytes: its size field at 2, header size 40 at 14.
std::string bmpHead(std::uint32_t size) {
  std::string head = "BM" + std::string(16, '\0');
  for (int i = 0; i < 4; ++i) head[2 + i] = static_cast<char>(size >> (8 * i));
  head[14] = 40;
  return head;
}

// A pixel file whose first pixels are head and whose other pixels are opaque grey.
std::string face(const std::string& head) {
  std::string pixels = head;
  while (pixels.size() < kFaceBytes) pixels += bytes({0x80, 0x80, 0x80, 0xFF});
  pixels.resize(kFaceBytes);
  return pixels;
}

class SignatureTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureTest, TellsWhatTheFileIs) {
  const SignatureCase& test = GetParam();
  std::vector<std::uint8_t> head(test.head.begin(), test.head.end());
  std::optional<std::string> format = recognisedFormat(head, test.size);
  if (test.expected == nullptr) {
    EXPECT_FALSE(format.has_value()) << *format;
  } else {
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(*format, test.expected);
    // The host reads no further than the lead of a file that this gate turns away (the lead
    // of a longer file than the case's bytes, whatever follows them).
    head.resize(std::min<std::uint64_t>(test.size, kSignatureLeadBytes));
    EXPECT_TRUE(mayHaveSignature(head));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SignatureTest,
    ::testing::Values(
        SignatureCase{"Png", "\x89PNG\r\n\x1A\n" + std::string(8, '\0'), 900, "a PNG picture"},
        SignatureCase{"JpegJfif", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 16}), 5000, "a JPEG picture"},
        SignatureCase{"JpegExif", bytes({0xFF, 0xD8, 0xFF, 0xE1}), kFaceBytes, "a JPEG picture"},
        SignatureCase{"Gif87", std::string("GIF87a\x01\0", 8), 100, "a GIF picture"},
        SignatureCase{"Gif89", std::string("GIF89a\x01\0", 8), 100, "a GIF picture"},
        SignatureCase{"Webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), 24, "a WebP picture"},
        SignatureCase{"TiffLittle", std::string("II*\0\x08\0\0\0", 8), 300, "a TIFF picture"},
        SignatureCase{"TiffBig", std::string("MM\0*\0\0\0\x08", 8), 300, "a TIFF picture"},
        SignatureCase{"BigTiff", std::string("II+\0\x08\0\0\0", 8), 300, "a TIFF picture"},
        SignatureCase{"Bmp", bmpHead(70000), 70000, "a BMP picture"},
        SignatureCase{"Heic",
                      std::string("\0\0\0\x18"
                                  "ftypheic",
                                  12),
                      800, "a HEIF picture"},
        SignatureCase{"HeifMif1",
                      std::string("\0\0\0\x18"
                                  "ftypmif1",
                                  12),
                      800, "a HEIF picture"},
        SignatureCase{"Avif",
                      std::string("\0\0\0\x1C"
                                  "ftypavif",
                                  12),
                      800, "an AVIF picture"},
        SignatureCase{"JpegXlContainer", std::string("\0\0\0\x0CJXL \r\n\x87\n", 12), kFaceBytes,
                      "a JPEG XL picture"},
        SignatureCase{"JpegXlCodestream", bytes({0xFF, 0x0A, 0xFA, 0x1F}), 2000,
                      "a JPEG XL picture"},
        SignatureCase{"PnmBinary", "P6\n128 128\n255\n", 49167, "a PNM picture"},
        SignatureCase{"PnmComment", "P3 # made by hand\n2 2\n", 60, "a PNM picture"},
        SignatureCase{"Pam", "P7\nWIDTH 2\n", 60, "a PNM picture"},
        SignatureCase{"JsonObject", "{\n  \"columns\": 2,\n  \"rows\": 2\n}\n", 40, "JSON text"},
        SignatureCase{"JsonWithBom", "\xEF\xBB\xBF  [1, 2]", 12, "JSON text"},
        // Raw faces whose first pixel happens to start like a signature.
        SignatureCase{"FaceStartingLikeJpeg", face(bytes({0xFF, 0xD8, 0xFF, 0xFF})), kFaceBytes,
                      nullptr},
        SignatureCase{"FaceStartingLikeJpegXl", face(bytes({0xFF, 0x0A, 0x00, 0xFF})), kFaceBytes,
                      nullptr},
        SignatureCase{"FaceStartingLikeBmp", face("BM\x20\xFF"), kFaceBytes, nullptr},
        SignatureCase{"FaceStartingLikePnm", face(std::string("P6\0\xFF", 4)), kFaceBytes, nullptr},
        SignatureCase{"FaceStartingLikeJson", face("{\x10\x20\xFF"), kFaceBytes, nullptr},
        SignatureCase{"BmpOfAnotherSize", bmpHead(70000), kFaceBytes, nullptr},
        SignatureCase{"Empty", "", 0, nullptr},
        SignatureCase{"Patterned", vellum::testing::patternedPixelFile(3).substr(0, 4096),
                      kFaceBytes, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Every face whose first pixel makes a JPEG's first four bytes, rgba(255, 216, 255, a), or whose
// first pixels spell another format's signature, is a pixel file: read whole, its structure does
// not hold.
TEST(SignatureTest, FacesThatStartLikeAPictureArePixelFiles) {
  std::vector<std::string> faces;
  for (int alpha = 0xC0; alpha < 0xFF; ++alpha) {
    for (unsigned variant : {1u, 2u, 3u}) {
      std::string pixels = vellum::testing::patternedPixelFile(variant);
      pixels.replace(0, 4, bytes({0xFF, 0xD8, 0xFF, alpha}));
      faces.push_back(pixels);
    }
    faces.push_back(face(bytes({0xFF, 0xD8, 0xFF, alpha, 0x00, 0x10, 0x80, 0x80})));
  }
  for (const std::string& signature :
       {std::string("\x89PNG\r\n\x1A\n", 8), std::string("GIF89a"), std::string("RIFF"),
        std::string("II*\0", 4), std::string("P6\n1"), std::string("{\"a\""),
        std::string("\0\0\0\x18"
                    "ftypheic",
                    12)}) {
    std::string pixels = vellum::testing::patternedPixelFile(4);
    pixels.replace(0, signature.size(), signature);
    faces.push_back(pixels);
    faces.push_back(face(signature));
  }
  for (const std::string& pixels : faces) {
    ASSERT_EQ(pixels.size(), kFaceBytes);
    const std::vector<std::uint8_t> head(pixels.begin(), pixels.end());
    const std::optional<std::string> format = recognisedFormat(head, kFaceBytes);
    EXPECT_FALSE(format.has_value()) << *format << " from " << std::hex
                                     << static_cast<int>(static_cast<std::uint8_t>(pixels[3]));
  }
}

// Real pictures, as the vips tool writes them, are still told for what they are once their
// structure is followed.
TEST(SignatureTest, RealPicturesAreRecognised) {
  vellum::testing::TemporaryFolder dir;
  for (const auto& [file, what] :
       std::vector<std::pair<std::string, std::string>>{{"a.png", "a PNG picture"},
                                                        {"a.jpg", "a JPEG picture"},
                                                        {"b.jpg[interlace]", "a JPEG picture"},
                                                        {"a.gif", "a GIF picture"},
                                                        {"a.webp", "a WebP picture"},
                                                        {"b.webp[lossless]", "a WebP picture"},
                                                        {"a.tif", "a TIFF picture"},
                                                        {"a.ppm", "a PNM picture"},
                                                        {"a.pgm", "a PNM picture"}}) {
    const std::string path = (dir / file).string();
    const vellum::testing::ProcessResult made =
        vellum::testing::runProcess({"/usr/bin/vips", "black", path, "40", "30", "--bands", "3"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string bytes = vellum::testing::readFile(dir / file.substr(0, file.find('[')));
    const std::vector<std::uint8_t> head(bytes.begin(), bytes.end());
    const std::optional<std::string> format = recognisedFormat(head, bytes.size());
    EXPECT_EQ(format.value_or("a pixel file"), what) << file;
    EXPECT_TRUE(mayHaveSignature(std::span(head).first(kSignatureLeadBytes))) << file;
  }
}

}  // namespace
