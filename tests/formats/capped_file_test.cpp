// Reading a file under a cap: what is refused before a byte is read, the cap's edge, and the two
// rules for a file whose size changed since it was opened.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "formats/capped_file.h"
#include "temporary_folder.h"

namespace vellum {
namespace {

using testing::TemporaryFolder;

struct CappedCase {
  std::string name;
  // Makes the file to read in `dir` and returns its path.
  std::function<std::filesystem::path(const TemporaryFolder& dir)> make;
  std::uint64_t cap;
  CappedRead rule;
  std::optional<CappedFileFault> fault;  // none: read, giving `bytes`
  std::string bytes;
};

void PrintTo(const CappedCase& c, std::ostream* out) { *out << c.name; }

class CappedFileTest : public ::testing::TestWithParam<CappedCase> {};

TEST_P(CappedFileTest, ReadsOrSaysWhyNot) {
  const CappedCase& c = GetParam();
  TemporaryFolder dir;
  const CappedFile file = readCappedFile(c.make(dir), c.cap, c.rule);
  if (c.fault) {
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error->fault, *c.fault);
    EXPECT_TRUE(file.bytes.empty());
  } else {
    ASSERT_TRUE(file.ok()) << static_cast<int>(file.error->fault);
    EXPECT_EQ(file.bytes, c.bytes);
  }
}

std::function<std::filesystem::path(const TemporaryFolder&)> holding(const std::string& bytes) {
  return [bytes](const TemporaryFolder& dir) {
    testing::writeFile(dir / "f", bytes);
    return dir / "f";
  };
}

// /proc/self/cmdline is a regular file that says it is empty and yet holds this program's
// command line: a file that grew after it was opened, to the last byte.
std::filesystem::path grownFile(const TemporaryFolder&) { return "/proc/self/cmdline"; }

INSTANTIATE_TEST_SUITE_P(
    Files, CappedFileTest,
    ::testing::Values(CappedCase{"missing", [](const TemporaryFolder& dir) { return dir / "none"; },
                                 10, CappedRead::kToEnd, CappedFileFault::kOpen, ""},
                      CappedCase{"directory", [](const TemporaryFolder& dir) { return dir.path(); },
                                 10, CappedRead::kToEnd, CappedFileFault::kNotRegular, ""},
                      CappedCase{"fifo",
                                 [](const TemporaryFolder& dir) {
                                   mkfifo((dir / "fifo").c_str(), 0600);
                                   return dir / "fifo";
                                 },
                                 10, CappedRead::kSizeSeen, CappedFileFault::kNotRegular, ""},
                      CappedCase{"device", [](const TemporaryFolder&) { return "/dev/zero"; }, 10,
                                 CappedRead::kToEnd, CappedFileFault::kNotRegular, ""},
                      CappedCase{"empty", holding(""), 0, CappedRead::kToEnd, std::nullopt, ""},
                      CappedCase{"at_cap", holding("0123456789"), 10, CappedRead::kToEnd,
                                 std::nullopt, "0123456789"},
                      CappedCase{"at_cap_size_seen", holding("0123456789"), 10,
                                 CappedRead::kSizeSeen, std::nullopt, "0123456789"},
                      CappedCase{"past_cap", holding("0123456789"), 9, CappedRead::kSizeSeen,
                                 CappedFileFault::kTooLarge, ""},
                      CappedCase{"grown_past_cap", grownFile, 4, CappedRead::kToEnd,
                                 CappedFileFault::kTooLarge, ""},
                      CappedCase{"grown_read_to_size_seen", grownFile, 4, CappedRead::kSizeSeen,
                                 std::nullopt, ""}),
    [](const ::testing::TestParamInfo<CappedCase>& info) { return info.param.name; });

// A directory is told from the rest, and an errno comes with a file that did not open.
TEST(CappedFileTest, SaysWhatItFound) {
  TemporaryFolder dir;
  EXPECT_TRUE(readCappedFile(dir.path(), 10, CappedRead::kToEnd).error->isDirectory);
  EXPECT_EQ(readCappedFile(dir / "none", 10, CappedRead::kToEnd).error->error, ENOENT);
  testing::writeFile(dir / "f", "0123456789");
  const CappedFile large = readCappedFile(dir / "f", 3, CappedRead::kToEnd);
  EXPECT_EQ(large.error->size, 10u);
  const CappedFile grown = readCappedFile(grownFile(dir), 1 << 20, CappedRead::kToEnd);
  ASSERT_TRUE(grown.ok());
  EXPECT_EQ(grown.sizeSeen, 0u);
  EXPECT_FALSE(grown.bytes.empty());
}

}  // namespace
}  // namespace vellum
