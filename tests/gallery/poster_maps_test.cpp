// A poster taken from its cut faces onto maps (add --poster and its maps manifest) and shown
// assembled in the gallery, checked in a real browser.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser.h"
#include "child_process.h"
#include "host_runs.h"
#include "temporary_folder.h"

namespace {

using vellum::testing::HostProgram;
using vellum::testing::lines;
using vellum::testing::patternedPixelFile;
using vellum::testing::ProcessResult;
using vellum::testing::readFile;
using vellum::testing::runProcess;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;

// Each test works in a temporary folder of its own, with the host's world stored under "world" in
// it. Every command is a separate run of the host program, so maps pass from one command to the
// next only through that world and the files beside it. The members are public because the make
// functions of BadPosterCase call them from outside the class.
class PosterTest : public ::testing::Test {
 public:
  ProcessResult host(const std::vector<std::string>& args, const std::string& input = {}) {
    return HostProgram{VELLUM_HOST}.run(path("world"), args, input);
  }

  std::string path(const std::string& name) const { return (folder_.path() / name).string(); }

  // A poster manifest "<base>.json" as vellum-convert writes it, over faces "<base>-R-C.bin"
  // of patterned pixels (face (r, c) gets variant 10 * r + c), written unless `missing` names
  // the face.
  void writePoster(const std::string& base, int columns, int rows,
                   const std::string& missing = {}) {
    // Faces are listed row by row, and tests rely on that order: in a 2 x 2 poster, index 1 is row
    // 0, column 1, and index 3 is row 1, column 1.
    nlohmann::json faces = nlohmann::json::array();
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        const std::string file =
            base + "-" + std::to_string(row) + "-" + std::to_string(column) + ".bin";
        if (file != missing) {
          // The variant tells faces apart as long as there are at most ten columns: a 3 x 2 poster
          // gets 0, 1, 2, 10, 11 and 12.
          writeFile(path(file), patternedPixelFile(static_cast<unsigned>(10 * row + column)));
        }
        // The missing face is still listed, so the manifest itself stays complete and only the
        // adding of that face can fail.
        faces.push_back({{"file", file}, {"row", row}, {"column", column}});
      }
    }
    writeFile(path(base + ".json"),
              nlohmann::json{
                  {"source", "mural.png"}, {"columns", columns}, {"rows", rows}, {"faces", faces}}
                  .dump(2));
  }

 private:
  TemporaryFolder folder_;
};

// Every map the maps manifest names holds the face of its row and column, byte for byte.
TEST_F(PosterTest, MapsManifestNamesTheMapOfEveryFace) {
  // Three columns and two rows differ on purpose of the checks below: swapped counts or swapped
  // coordinates would not match.
  writePoster("mural", 3, 2);
  ProcessResult added = host({"add", "--poster", path("mural.json")});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  EXPECT_EQ(added.err, "");
  const std::vector<std::string> numbers = lines(added.out);
  ASSERT_EQ(numbers.size(), 6u);

  const nlohmann::json maps = nlohmann::json::parse(readFile(path("mural.maps.json")));
  EXPECT_EQ(maps["columns"], 3);
  EXPECT_EQ(maps["rows"], 2);
  EXPECT_EQ(maps["poster"], "mural.json");
  EXPECT_EQ(maps["source"], "mural.png");
  ASSERT_EQ(maps["maps"].size(), 6u);
  // A repeated place would overwrite its earlier key, so six entries with one place named twice
  // would leave only five keys here.
  std::map<std::pair<int, int>, std::int64_t> places;
  for (std::size_t i = 0; i < maps["maps"].size(); ++i) {
    const nlohmann::json& entry = maps["maps"][i];
    const int row = entry["row"];
    const int column = entry["column"];
    const std::int64_t map = entry["map"];
    EXPECT_EQ(std::to_string(map), numbers[i]) << "printed in the manifest's order";
    places[{row, column}] = map;
    const std::string rendered = path("rendered.bin");
    // Each map is rendered by a new run of the host, so the bytes compared below come from the
    // stored world. The same output file is written again for every map.
    ASSERT_EQ(host({"render", std::to_string(map), rendered}).exitCode, 0);
    EXPECT_EQ(readFile(rendered), patternedPixelFile(static_cast<unsigned>(10 * row + column)))
        << "map " << map << " at row " << row << ", column " << column;
  }
  EXPECT_EQ(places.size(), 6u) << "every place once";

  // In the console, and opaque with --no-alpha (the maps file written anew).
  ProcessResult console =
      host({"console"}, "add --poster --replace --no-alpha " + path("mural.json") + "\n");
  ASSERT_EQ(console.exitCode, 0) << console.err;
  // The manifest has to be read again, since the console run replaced it with one that names new
  // maps.
  const nlohmann::json opaque = nlohmann::json::parse(readFile(path("mural.maps.json")));
  const std::int64_t first = opaque["maps"][0]["map"];
  ASSERT_EQ(host({"render", std::to_string(first), path("opaque.bin")}).exitCode, 0);
  const std::string bytes = readFile(path("opaque.bin"));
  // A pixel takes four bytes with alpha last, so offsets 3, 7, 11 and so on must all be 255.
  for (std::size_t i = 3; i < bytes.size(); i += 4) ASSERT_EQ(bytes[i], '\xff') << i;
  // Six maps from the first add and six from the second: --replace lets the maps manifest be
  // overwritten but leaves the earlier maps stored.
  EXPECT_EQ(lines(host({"list"}).out).size(), 12u);
}

// One way for a poster to be refused. The files are made by a function because the folder they go
// into exists only once the test's fixture does. The name becomes part of the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct BadPosterCase {
  std::string name;
  std::function<void(PosterTest&)> make;  // writes "bad.json"
  int exitCode;
  std::string says;
};

class BadPosterTest : public PosterTest, public ::testing::WithParamInterface<BadPosterCase> {};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadPosterCase. Without it a failure would show the case as raw bytes.
void PrintTo(const BadPosterCase& c, std::ostream* out) { *out << c.name; }

// A poster that cannot be added whole adds nothing: maps added before its bad face are deleted
// again, and no maps manifest is written.
TEST_P(BadPosterTest, AddsNothing) {
  GetParam().make(*this);
  ProcessResult added = host({"add", "--poster", path("bad.json")});
  EXPECT_EQ(added.exitCode, GetParam().exitCode) << added.err;
  EXPECT_NE(added.err.find(GetParam().says), std::string::npos) << added.err;
  EXPECT_EQ(added.out, "");
  // In face_missing, faces (0, 0) and (0, 1) come before the missing (1, 0) in the manifest, so an
  // empty list here shows that no earlier map stayed behind.
  EXPECT_EQ(host({"list"}).out, "");
  EXPECT_FALSE(std::filesystem::exists(path("bad.maps.json")));
}

// Only face_missing gets as far as an addMap that refuses, which ends with 4. The other cases fail
// over the manifest itself and end with 1.
INSTANTIATE_TEST_SUITE_P(
    Manifests, BadPosterTest,
    ::testing::Values(
        BadPosterCase{"face_missing",
                      [](PosterTest& t) { t.writePoster("bad", 2, 2, "bad-1-0.bin"); }, 4,
                      "bad-1-0.bin (row 1, column 0) not added: addMap answered -1"},
        BadPosterCase{"place_missing",
                      [](PosterTest& t) {
                        t.writePoster("bad", 2, 2);
                        nlohmann::json manifest =
                            nlohmann::json::parse(readFile(t.path("bad.json")));
                        // Index 3 is the last face, row 1, column 1. The grid still claims 2 x 2,
                        // so three of four places are listed.
                        manifest["faces"].erase(3);
                        writeFile(t.path("bad.json"), manifest.dump());
                      },
                      1, "lists 3 of the grid's 4 places"},
        BadPosterCase{"place_twice",
                      [](PosterTest& t) {
                        t.writePoster("bad", 2, 1);
                        nlohmann::json manifest =
                            nlohmann::json::parse(readFile(t.path("bad.json")));
                        // Both faces now claim row 0, column 0. Their number still equals the
                        // grid's two places, so a count alone would not catch this.
                        manifest["faces"][1]["column"] = 0;
                        writeFile(t.path("bad.json"), manifest.dump());
                      },
                      1, "listed twice"},
        BadPosterCase{"grid_too_large",
                      [](PosterTest& t) {
                        // Nine columns must be refused as no manifest at all, rather than with the
                        // message about places that are not listed.
                        writeFile(t.path("bad.json"), R"({"columns": 9, "rows": 1, "faces": []})");
                      },
                      1, "not a poster manifest"},
        BadPosterCase{"not_json", [](PosterTest& t) { writeFile(t.path("bad.json"), "poster"); }, 1,
                      "not a poster manifest"},
        BadPosterCase{"no_manifest", [](PosterTest&) {}, 1, "No such file"}),
    [](const ::testing::TestParamInfo<BadPosterCase>& info) { return info.param.name; });

// A picture cut into a 2 x 2 poster, added, and shown by the gallery: in the browser the four
// faces sit in a 2 x 2 block, edge to edge, each where its row and column say, above the list
// of every stored map.
TEST_F(PosterTest, GalleryShowsThePosterAssembledInABrowser) {
  ASSERT_EQ(runProcess({VELLUM_DEMO_PICTURE, path("picture.png")}).exitCode, 0);
  ProcessResult cut =
      runProcess({VELLUM_CONVERT, "--grid", "2x2", path("picture.png"), path("poster.bin")});
  ASSERT_EQ(cut.exitCode, 0) << cut.err;
  ASSERT_EQ(host({"add", "--poster", path("poster.json")}).exitCode, 0);
  // This fifth map holds the same pixels as the poster's first face but is not in the maps
  // manifest, so it must not turn up in the poster's block.
  ASSERT_EQ(host({"add", path("poster-0-0.bin")}).exitCode, 0);  // a map of no poster
  const std::string site = path("site");
  ProcessResult gallery = host({"gallery", site, path("poster.maps.json")});
  ASSERT_EQ(gallery.exitCode, 0) << gallery.err;

  const nlohmann::json maps = nlohmann::json::parse(readFile(path("poster.maps.json")));
  std::string page = readFile(site + "/index.html");
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // If the poster block were absent, find would give npos, the largest value, and this comparison
  // would fail as well.
  EXPECT_LT(page.find("class=\"poster-grid\""), page.find("class=\"maps\""));
  // The page has no script of its own; this copy adds one that measures where the poster's
  // pictures landed.
  std::string expected;
  // The expected text follows the manifest's order, so the page must also hold its pictures in
  // that order, besides placing them correctly.
  for (const nlohmann::json& entry : maps["maps"]) {
    expected += "map_" + std::to_string(entry["map"].get<std::int64_t>()) + ".png@" +
                std::to_string(entry["row"].get<int>()) + "," +
                std::to_string(entry["column"].get<int>()) + ";";
  }
  // Measuring waits for the load event, when the pictures have their final sizes. Offsets are
  // divided by the first picture's width, so places come out as whole numbers only when faces
  // touch: with a side of 200 pixels, a gap of 2 would put column 1 at 1.01. A picture that is not
  // loaded, not 384 pixels wide in itself, or not square and as large as the first gets a suffix
  // that breaks the match.
  page.insert(page.find("</body>"), R"(<script>
window.onload = () => {
  const pictures = [...document.querySelectorAll('.poster-grid img')];
  const boxes = pictures.map(p => p.getBoundingClientRect());
  const left = Math.min(...boxes.map(b => b.left)), top = Math.min(...boxes.map(b => b.top));
  const side = boxes[0].width;
  const places = pictures.map((p, i) => {
    const b = boxes[i];
    const column = (b.left - left) / side, row = (b.top - top) / side;
    const whole = p.complete && p.naturalWidth === 384 && b.width === side && b.height === side;
    return p.getAttribute('src') + '@' + row + ',' + column + (whole ? '' : '(not loaded)');
  });
  const right = Math.max(...boxes.map(b => b.right)), bottom = Math.max(...boxes.map(b => b.bottom));
  document.title = 'poster ' + places.join(';') + '; block ' + (right - left) / side + ' x ' +
      (bottom - top) / side;
};
</script>)");
  // The copy goes into the site folder because the pictures' src values are bare file names,
  // resolved relative to the page.
  writeFile(site + "/check.html", page);
  const std::string browser = vellum::testing::chromiumPath();
  ASSERT_FALSE(browser.empty()) << "chromium is not installed (scripts/install-deps installs it)";
  ProcessResult dom =
      vellum::testing::dumpDomInChromium(browser, site + "/check.html", "1400,1000");
  // The script joins places with ";" and then adds "; block", while expected ends each place with
  // ";". Both give the same text, ending in "; block 2 x 2" for four faces that fill the grid.
  const std::string title = "<title>poster " + expected + " block 2 x 2</title>";
  EXPECT_NE(dom.out.find(title), std::string::npos)
      << "expected " << title << "\n"
      << dom.out.substr(0, dom.out.find("</title>") + 8) << dom.err;
}

// A gallery killed while it writes its pictures leaves no temporary file behind, at whatever
// moment it is killed.
TEST_F(PosterTest, KilledGalleryLeavesNoTemporaryFile) {
  writeFile(path("face.bin"), patternedPixelFile(3));
  std::vector<std::string> add = {"add"};
  for (int i = 0; i < 200; ++i) add.push_back(path("face.bin"));
  ASSERT_EQ(host(add).exitCode, 0);
  const std::string site = path("site");
  for (const int milliseconds : {150, 300, 600}) {
    // The child is started by hand because the test needs its process id to kill it midway.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      execl(VELLUM_HOST, VELLUM_HOST, "--world", path("world").c_str(), "gallery", site.c_str(),
            static_cast<char*>(nullptr));
      // execl returns only when it fails. _exit then ends the child at once, so it neither runs on
      // into the test's code nor flushes output buffers copied from the parent.
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    // SIGKILL cannot be caught, so the gallery gets no chance to clean up. If it has already
    // finished, its id stays reserved until waitpid, and no other process can be hit.
    kill(child, SIGKILL);
    int status = 0;
    // Waiting makes sure the child is gone before the folder is read, so nothing can still appear
    // or vanish during the listing.
    waitpid(child, &status, 0);
    // An early kill may come before the site folder exists, and then there is nothing to look
    // through.
    if (!std::filesystem::exists(site)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(site)) {
      const std::string name = entry.path().filename().string();
      // A leading dot is what marks a temporary file here. The site folder is shared by all three
      // rounds, so a file left by the first is also reported in later ones.
      EXPECT_NE(name[0], '.') << "left behind after " << milliseconds << " ms: " << name;
    }
  }
}

}  // namespace
