// A poster's manifests read back as they were written, and the names of a poster's files.
// (What the readers refuse is checked through vellum-host, in tests/gallery and tests/host.)

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "formats/poster_manifest.h"
#include "temporary_folder.h"

namespace vellum {
namespace {

using testing::TemporaryFolder;

// Chosen to catch readers that tidy up: column 1 comes before column 0, the source name has a
// space and a non-ASCII letter, and one map id is negative and too large for 32 bits.
PosterLayout twoByOne() {
  PosterLayout layout;
  layout.source = "mural \xc3\xa9.png";
  layout.columns = 2;
  layout.rows = 1;
  layout.cells = {{.file = "wall-0-1.bin", .mapId = -4294967295, .row = 0, .column = 1},
                  {.file = "wall-0-0.bin", .mapId = 7, .row = 0, .column = 0}};
  return layout;
}

// Compares what both kinds of manifest carry; each test checks files or map ids itself.
void expectSameGrid(const PosterLayout& read, const PosterLayout& written) {
  EXPECT_EQ(read.source, written.source);
  EXPECT_EQ(read.columns, written.columns);
  EXPECT_EQ(read.rows, written.rows);
  // Stops this function before the loop could index past the shorter list.
  ASSERT_EQ(read.cells.size(), written.cells.size());
  for (std::size_t i = 0; i < read.cells.size(); ++i) {
    EXPECT_EQ(read.cells[i].row, written.cells[i].row) << i;
    EXPECT_EQ(read.cells[i].column, written.cells[i].column) << i;
  }
}

// The faces come back in the written order, each file found beside the manifest.
TEST(PosterManifestTest, PosterManifestReadsBackAsWritten) {
  TemporaryFolder dir;
  const PosterLayout written = twoByOne();
  const std::filesystem::path path = posterManifestPath(dir / "wall");
  // posterManifestText() only makes the text, so the test writes the file, whereas
  // writeMapsManifest() below writes its own.
  testing::writeFile(path, posterManifestText(written));
  const Result<PosterLayout> read = readPosterManifest(path, "wall.json");
  ASSERT_TRUE(read.ok()) << read.status().message();
  expectSameGrid(*read, written);
  EXPECT_EQ(read->cells[0].file, dir / "wall-0-1.bin");
  EXPECT_EQ(read->cells[1].file, dir / "wall-0-0.bin");
  EXPECT_EQ(posterManifestText(written).back(), '\n');
}

// A face's name is bytes: each reads back exactly, shown as vellum-convert shows names.
TEST(PosterManifestTest, FaceNamesReadBackByteForByte) {
  struct Name {
    std::string bytes;
    std::string shown;  // the manifest's "file"
  };
  const std::vector<Name> names = {
      {"w\xe9-0-0.bin", "w\\xE9-0-0.bin"},            // Latin-1, not UTF-8
      {"w\\xE9-0-0.bin", "w\\xE9-0-0.bin"},           // the shown form, as a real name
      {"t\xc3\xa9\tst.bin", "t\xc3\xa9\\x09st.bin"},  // UTF-8 with a control character
      {"\xff\xfe", "\\xFF\\xFE"}};
  for (const Name& name : names) {
    TemporaryFolder dir;
    PosterLayout written = twoByOne();
    written.cells[0].file = name.bytes;
    const std::filesystem::path path = posterManifestPath(dir / "wall");
    const std::string text = posterManifestText(written);
    testing::writeFile(path, text);
    const Result<PosterLayout> read = readPosterManifest(path, "wall.json");
    ASSERT_TRUE(read.ok()) << read.status().message();
    EXPECT_EQ(read->cells[0].file, dir / name.bytes) << name.shown;
    EXPECT_NE(text.find("\"file\": \"" + nlohmann::json(name.shown).dump().substr(1)),
              std::string::npos)
        << text;
  }
}

TEST(PosterManifestTest, MapsManifestReadsBackAsWritten) {
  TemporaryFolder dir;
  const PosterLayout written = twoByOne();
  const std::filesystem::path path = mapsManifestPath(dir / "wall.json");
  ASSERT_TRUE(writeMapsManifest(path, dir / "wall.json", written).ok());
  const Result<PosterLayout> read = readMapsManifest(path, "wall.maps.json");
  ASSERT_TRUE(read.ok()) << read.status().message();
  expectSameGrid(*read, written);
  // This is -(2^32 - 1); cut to 32 bits it would come back as 1.
  EXPECT_EQ(read->cells[0].mapId, -4294967295);
  EXPECT_EQ(read->cells[1].mapId, 7);
}

// Errors name the file as the caller shows it.
TEST(PosterManifestTest, ErrorsNameTheFileAsShown) {
  TemporaryFolder dir;
  // Valid JSON, but an array, so the refusal is about the content and not the syntax.
  testing::writeFile(dir / "bad.json", "[]");
  const Result<PosterLayout> read = readPosterManifest(dir / "bad.json", "SHOWN");
  ASSERT_FALSE(read.ok());
  // rfind() with position 0 can match only at the very start, so a result of 0 means the message
  // begins with this text. The rest of the message is left open.
  EXPECT_EQ(read.status().message().rfind("SHOWN: not a poster manifest", 0), 0u)
      << read.status().message();
  // A file that is not there must also be named as shown, not by its path in the scratch folder.
  EXPECT_EQ(readMapsManifest(dir / "none.json", "SHOWN")
                .status()
                .message()
                .rfind("cannot read SHOWN: ", 0),
            0u);
}

struct NameCase {
  std::filesystem::path given;
  std::filesystem::path expected;
};

TEST(PosterManifestTest, NamesThePosterFiles) {
  EXPECT_EQ(posterManifestPath("art/wall"), "art/wall.json");
  // Two different numbers, so that swapping them would show.
  EXPECT_EQ(posterFacePath("art/wall", 2, 7), "art/wall-2-7.bin");
  // A .json ending is replaced, while a missing or different one leaves the name whole: wall.txt
  // becomes wall.txt.maps.json.
  for (const NameCase& c :
       {NameCase{"art/wall.json", "art/wall.maps.json"}, NameCase{"art/wall", "art/wall.maps.json"},
        NameCase{"art/wall.txt", "art/wall.txt.maps.json"}}) {
    EXPECT_EQ(mapsManifestPath(c.given), c.expected) << c.given;
  }
}

}  // namespace
}  // namespace vellum
