// What vellum-convert does with pictures that would cost more memory than allowed, and with
// damaged pictures: both fail, naming why, before anything is written.

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "memory_budget.h"
#include "test_pictures.h"

namespace vellum {
namespace {

using testing::contains;
using testing::runConvert;
using testing::TemporaryFolder;

void putBig16(std::string& bytes, unsigned value) {
  bytes += static_cast<char>(value >> 8 & 0xFF);
  bytes += static_cast<char>(value & 0xFF);
}

void putBig32(std::string& bytes, std::uint32_t value) {
  putBig16(bytes, value >> 16);
  putBig16(bytes, value & 0xFFFF);
}

void putLittle16(std::string& bytes, unsigned value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>(value >> 8 & 0xFF);
}

void putLittle32(std::string& bytes, std::uint32_t value) {
  putLittle16(bytes, value & 0xFFFF);
  putLittle16(bytes, value >> 16);
}

// 36 bytes: a lossless WebP's header declaring `side` x `side` pixels, and no pixels.
std::string losslessWebpClaiming(std::uint32_t side) {
  std::string data;
  data += '\x2F';
  putLittle32(data, (side - 1) | (side - 1) << 14);
  data.resize(16, '\0');
  std::string file = "RIFF";
  putLittle32(file, 4 + 8 + static_cast<std::uint32_t>(data.size()));
  file += "WEBPVP8L";
  putLittle32(file, static_cast<std::uint32_t>(data.size()));
  return file + data;
}

// A GIF of one `side` x `side` frame whose pixel data is a few bytes.
std::string gifClaiming(unsigned side) {
  std::string file = "GIF89a";
  putLittle16(file, side);
  putLittle16(file, side);
  file += std::string("\x80\x00\x00", 3);              // a table of two colours
  file += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);  // black, white
  file += ',';
  putLittle16(file, 0);
  putLittle16(file, 0);
  putLittle16(file, side);
  putLittle16(file, side);
  file += std::string("\x00\x02\x02\x4C\x01\x00;", 7);
  return file;
}

void putPngChunk(std::string& file, const std::string& type, const std::string& data) {
  putBig32(file, static_cast<std::uint32_t>(data.size()));
  const std::string body = type + data;
  file += body;
  putBig32(file, static_cast<std::uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// An interlaced RGB PNG declaring `side` x `side` pixels, with an empty image data chunk.
std::string interlacedPngClaiming(std::uint32_t side) {
  std::string file = "\x89PNG\r\n\x1A\n";
  std::string header;
  putBig32(header, side);
  putBig32(header, side);
  header += std::string("\x08\x02\x00\x00\x01", 5);
  putPngChunk(file, "IHDR", header);
  putPngChunk(file, "IDAT", "");
  putPngChunk(file, "IEND", "");
  return file;
}

// `jpeg` with the size its frame header declares set to `width` x `height`.
std::string withDeclaredSize(std::string jpeg, unsigned width, unsigned height) {
  for (std::size_t at = 2; at + 9 < jpeg.size();) {
    const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      std::string size;
      putBig16(size, height);
      putBig16(size, width);
      jpeg.replace(at + 5, 4, size);
      return jpeg;
    }
    at += 2 + (static_cast<std::size_t>(static_cast<std::uint8_t>(jpeg[at + 2])) << 8 |
               static_cast<std::uint8_t>(jpeg[at + 3]));
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

std::string savedJpeg(const TemporaryFolder& dir, const std::string& options) {
  const std::string path = (dir / "made.jpg").string();
  testing::save(testing::photoLikePicture(512, 384), path + options);
  return testing::readFile(path);
}

struct ClaimCase {
  std::string name;
  std::string file;  // its name, whose suffix tells the format
  std::string size;  // as the message names it
};

void PrintTo(const ClaimCase& c, std::ostream* out) { *out << c.name; }

class ClaimedSizeTest : public ::testing::TestWithParam<ClaimCase> {};

// A small file whose header declares a picture that would take gigabytes to decode is refused
// before any of it is decoded, naming its size and the option that allows it; a batch of them
// at once refuses each.
TEST_P(ClaimedSizeTest, IsRefusedBeforeDecodingNamingItsSize) {
  const ClaimCase& c = GetParam();
  TemporaryFolder dir;
  std::string bytes;
  if (c.name == "lossless_webp") bytes = losslessWebpClaiming(16383);
  if (c.name == "gif") bytes = gifClaiming(16000);
  if (c.name == "interlaced_png") bytes = interlacedPngClaiming(16384);
  if (c.name == "progressive_jpeg") {
    bytes = withDeclaredSize(savedJpeg(dir, "[interlace]"), 16384, 16384);
  }
  const std::filesystem::path input = dir / c.file;
  testing::writeFile(input, bytes);

  const testing::ProcessResult one = runConvert({input.string(), (dir / "out.bin").string()});
  EXPECT_EQ(one.exitCode, 1) << one.err;
  EXPECT_TRUE(contains(one.err, c.size + " pixels) takes about ")) << one.err;
  EXPECT_TRUE(contains(one.err, "more than the 256 MiB a picture may take")) << one.err;
  EXPECT_TRUE(contains(one.err, "--max-memory")) << one.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));

  std::vector<std::string> batch = {"-j", "3", "-o", (dir / "faces").string()};
  for (const char* name : {"a", "b", "c"}) {
    const std::filesystem::path copy = dir / (name + input.extension().string());
    testing::writeFile(copy, bytes);
    batch.push_back(copy.string());
  }
  const testing::ProcessResult all = runConvert(batch);
  EXPECT_EQ(all.exitCode, 1) << all.err;
  EXPECT_TRUE(contains(all.err, "3 of 3 pictures failed")) << all.err;
}

INSTANTIATE_TEST_SUITE_P(
    Claims, ClaimedSizeTest,
    ::testing::Values(ClaimCase{"lossless_webp", "claim.webp", "16383 x 16383"},
                      ClaimCase{"gif", "claim.gif", "16000 x 16000"},
                      ClaimCase{"interlaced_png", "claim.png", "16384 x 16384"},
                      ClaimCase{"progressive_jpeg", "claim.jpg", "16384 x 16384"}),
    [](const ::testing::TestParamInfo<ClaimCase>& info) { return info.param.name; });

// A limit raised past what the picture needs lets it through to its decoder (which then finds
// no pixels), and a lower one refuses what the default allows.
TEST(ClaimedSizeTest, TheLimitIsTheOptionsNumber) {
  TemporaryFolder dir;
  testing::writeFile(dir / "claim.gif", gifClaiming(2000));
  const testing::ProcessResult allowed =
      runConvert({(dir / "claim.gif").string(), (dir / "out.bin").string()});
  EXPECT_FALSE(contains(allowed.err, "--max-memory")) << allowed.err;
  const testing::ProcessResult refused =
      runConvert({"--max-memory", "41", (dir / "claim.gif").string(), (dir / "out.bin").string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(contains(refused.err, "more than the 41 MiB a picture may take")) << refused.err;
  for (const char* bad : {"0", "-1", "+5", "1x", ""}) {
    const testing::ProcessResult run =
        runConvert({"--max-memory", bad, (dir / "claim.gif").string(), (dir / "out.bin").string()});
    EXPECT_EQ(run.exitCode, 2) << bad;
  }
}

// Takes of a budget wait while the rest is taken, and one larger than the whole budget waits
// until nothing else is taken.
TEST(MemoryBudgetTest, TakesWaitForWhatIsGivenBack) {
  MemoryBudget budget(100);
  std::optional<MemoryBudget::Share> first(budget.take(60));
  std::atomic<int> taken{0};
  std::thread second([&] {
    MemoryBudget::Share share = budget.take(60);
    ++taken;
  });
  std::thread huge([&] {
    MemoryBudget::Share share = budget.take(1000);
    ++taken;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(taken.load(), 0);
  first.reset();
  second.join();
  huge.join();
  EXPECT_EQ(taken.load(), 2);
  MemoryBudget::Share all = budget.take(100);  // everything was given back
}

struct DamageCase {
  std::string name;
  std::vector<std::string> options;  // which decoder: the direct path, or libvips
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class DamagedJpegTest : public ::testing::TestWithParam<DamageCase> {};

// A scan cut in half that still ends with an end-of-image marker, flipped bytes in the scan, and
// a few hundred bytes declaring 16000 x 16000: each fails naming the damage in libjpeg's words,
// on the direct path and through libvips alike, and --accept-damaged keeps the partial face.
TEST_P(DamagedJpegTest, FailsNamingTheDamageUnlessAccepted) {
  const DamageCase& c = GetParam();
  TemporaryFolder dir;
  const std::string jpeg = savedJpeg(dir, "[Q=90]");
  const std::size_t scan = jpeg.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  std::string flipped = jpeg;
  for (std::size_t at = scan + (jpeg.size() - scan) / 2, end = at + 64; at < end; ++at) {
    flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
  }
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"halved.jpg", jpeg.substr(0, scan + (jpeg.size() - scan) / 2) + "\xFF\xD9"},
      {"flipped.jpg", flipped},
      {"claiming.jpg", withDeclaredSize(jpeg.substr(0, scan + 200), 16000, 16000) + "\xFF\xD9"},
  };
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    const std::filesystem::path input = dir / name;
    testing::writeFile(input, bytes);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {input.string(), (dir / "out.bin").string()});
    const testing::ProcessResult run = runConvert(arguments);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, name + ": damaged picture (part of it cannot be decoded): "))
        << run.err;
    EXPECT_TRUE(contains(run.err, "Corrupt JPEG data") || contains(run.err, "Premature end") ||
                contains(run.err, "Huffman"))
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));

    arguments.insert(arguments.begin(), "--accept-damaged");
    const testing::ProcessResult accepted = runConvert(arguments);
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "out.bin"));
    std::filesystem::remove(dir / "out.bin");
  }
}

INSTANTIATE_TEST_SUITE_P(Decoders, DamagedJpegTest,
                         ::testing::Values(DamageCase{"direct", {}},
                                           DamageCase{"libvips", {"--kernel", "nearest"}}),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace vellum
