// The gallery as people see it, in a real browser at a desktop's and a phone's width and with
// its print rules: every poster whole, every tile's number, row and column readable on it, the
// hanging sheets likewise; maps in the order they were made, named by their poster's picture;
// and pictures of deleted maps removed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser.h"
#include "child_process.h"
#include "temporary_folder.h"

namespace {

using vellum::testing::ProcessResult;
using vellum::testing::readFile;
using vellum::testing::runProcess;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;

// Measures every poster tile and every map of the list where the browser laid them out, and
// sends what it found as JSON to the page that frames it. A text counts as readable only when it
// is visible, in a font of at least 10 CSS pixels, every line of it inside its tile and on top
// there (what the browser finds at the line's middle is the text itself).
constexpr const char* kMeasuringScript = R"(<script>
window.onload = () => {
  const root = document.documentElement;
  const view = root.clientWidth;
  // How many lines the element's text takes.
  const linesOf = element => {
    if (!element) return 0;
    const range = document.createRange();
    range.selectNodeContents(element);
    return new Set([...range.getClientRects()].filter(r => r.width > 0 && r.height > 0)
        .map(r => Math.round(r.top))).size;
  };
  const readable = (element, box) => {
    if (!element || !element.checkVisibility({checkOpacity: true, checkVisibilityCSS: true})) return '';
    if (parseFloat(getComputedStyle(element).fontSize) < 10) return '';
    const range = document.createRange();
    range.selectNodeContents(element);
    const lines = [...range.getClientRects()].filter(r => r.width > 0 && r.height > 0);
    if (lines.length === 0) return '';
    for (const r of lines) {
      if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 ||
          r.bottom > box.bottom + 0.5) return '';
      const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      if (!hit || !element.contains(hit)) return '';
    }
    return element.innerText.replace(/\s+/g, '');
  };
  const grids = [...document.querySelectorAll('.poster-grid')];
  // Each tile is brought into view as a person would, scrolling the page and, where the
  // poster's frame scrolls sideways, the frame; its place is told as if neither were scrolled.
  const tiles = [...document.querySelectorAll('.tile')].map(tile => {
    tile.scrollIntoView({block: 'center', inline: 'center'});
    const frame = tile.closest('.poster-frame');
    const frameScroll = frame ? frame.scrollLeft : 0;
    const box = tile.getBoundingClientRect();
    const picture = tile.querySelector('img');
    return {
      grid: grids.indexOf(tile.closest('.poster-grid')), map: tile.dataset.map,
      number: readable(tile.querySelector('.number'), box),
      numberLines: linesOf(tile.querySelector('.number')),
      place: readable(tile.querySelector('.place'), box),
      left: box.left + scrollX + frameScroll, top: box.top + scrollY, width: box.width,
      height: box.height,
      // Sideways, only the poster's frame may scroll, never the page.
      inView: box.left + scrollX >= -0.5 && box.right + scrollX <= view + 0.5,
      picture: !!picture && picture.complete && picture.naturalWidth === 384 &&
          Math.abs(picture.getBoundingClientRect().width - box.width) < 1
    };
  });
  const maps = [...document.querySelectorAll('.maps figure')].map(figure => {
    const box = figure.getBoundingClientRect();
    return {id: figure.id, inView: box.left >= -0.5 && box.right <= view + 0.5};
  });
  parent.postMessage(JSON.stringify({view, pageWidth: root.scrollWidth, tiles, maps}), '*');
};
</script>)";

// Shows the page to measure in a frame of the window's size (headless Chromium's own window is
// never narrower than 500 pixels) and writes the frame's report into <pre id="report">.
std::string framePage(const std::string& page, const std::string& width,
                      const std::string& height) {
  return "<!DOCTYPE html>\n<html><body style=\"margin: 0\"><iframe src=\"" + page +
         "\" style=\"border: 0; width: " + width + "px; height: " + height + "px\"></iframe>" +
         R"(<script>
addEventListener('message', event => {
  const report = document.createElement('pre');
  report.id = 'report';
  report.textContent = event.data;
  document.body.append(report);
});
</script></body></html>
)";
}

struct ExpectedTile {
  std::int64_t map = 0;
  int row = 0;
  int column = 0;
};
using ExpectedPoster = std::vector<ExpectedTile>;  // in its maps manifest's order

// What is wrong with the page the report describes, which should show `posters` (in this
// order) assembled, each tile readable and whole in the window; empty when nothing is.
std::vector<std::string> problemsIn(const nlohmann::json& report,
                                    const std::vector<ExpectedPoster>& posters) {
  std::vector<std::string> problems;
  const double view = report["view"];
  if (report["pageWidth"].get<double>() > view) {
    problems.push_back("the page is " + report["pageWidth"].dump() + " pixels wide in a window " +
                       "of " + report["view"].dump());
  }
  const std::regex placeText(R"(r(?:ow)?(\d+),?c(?:olumn)?(\d+))");
  for (std::size_t grid = 0; grid < posters.size(); ++grid) {
    const nlohmann::json* origin = nullptr;
    for (const ExpectedTile& expected : posters[grid]) {
      const std::string map = std::to_string(expected.map);
      const nlohmann::json* tile = nullptr;
      for (const nlohmann::json& candidate : report["tiles"]) {
        if (candidate["grid"] == grid && candidate["map"] == map) tile = &candidate;
      }
      const std::string name = "poster " + std::to_string(grid) + ", map " + map + ": ";
      if (tile == nullptr) {
        problems.push_back(name + "no tile");
        continue;
      }
      if ((*tile)["number"] != map) {
        problems.push_back(name + "number not readable (reads '" +
                           (*tile)["number"].get<std::string>() + "')");
      }
      std::smatch place;
      const std::string placeShown = (*tile)["place"];
      if (!std::regex_match(placeShown, place, placeText) ||
          place[1] != std::to_string(expected.row) || place[2] != std::to_string(expected.column)) {
        problems.push_back(name + "row and column not readable (reads '");
        problems.back() += placeShown + "')";
      }
      if ((*tile)["numberLines"] != 1) problems.push_back(name + "number broken over lines");
      if (!(*tile)["inView"].get<bool>()) problems.push_back(name + "tile cut by the window");
      if (!(*tile)["picture"].get<bool>()) problems.push_back(name + "picture not shown whole");
      if (origin == nullptr) origin = tile;  // the manifest lists row 0, column 0 first
      const double side = (*origin)["width"];
      const bool inPlace =
          std::abs((*tile)["left"].get<double>() -
                   ((*origin)["left"].get<double>() + expected.column * side)) < 1 &&
          std::abs((*tile)["top"].get<double>() -
                   ((*origin)["top"].get<double>() + expected.row * side)) < 1 &&
          std::abs((*tile)["width"].get<double>() - side) < 1 &&
          std::abs((*tile)["height"].get<double>() - side) < 1;
      if (!inPlace) problems.push_back(name + "not at its row and column, edge to edge");
    }
  }
  std::size_t expectedTiles = 0;
  for (const ExpectedPoster& poster : posters) expectedTiles += poster.size();
  if (report["tiles"].size() != expectedTiles) {
    problems.push_back(std::to_string(report["tiles"].size()) + " tiles instead of " +
                       std::to_string(expectedTiles));
  }
  for (const nlohmann::json& map : report["maps"]) {
    if (!map["inView"].get<bool>()) problems.push_back(map["id"].get<std::string>() + " cut");
  }
  return problems;
}

std::string unescapeText(std::string text) {
  for (const auto& [entity, character] :
       {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&amp;", "&"}}) {
    for (std::size_t at = 0; (at = text.find(entity, at)) != std::string::npos; ++at) {
      text.replace(at, std::string(entity).size(), character);
    }
  }
  return text;
}

// A world holding a 2 x 2 poster, then a single map, then an 8 x 3 poster, each added by its
// own run of vellum-host (so each in a start of its own), and its gallery in site/.
class GalleryWorld {
 public:
  GalleryWorld() {
    run({VELLUM_DEMO_PICTURE, path("picture.png")});
    run({VELLUM_CONVERT, "--grid", "2x2", path("picture.png"), path("wall.bin")});
    run({VELLUM_CONVERT, "--grid", "8x3", path("picture.png"), path("wide.bin")});
    run({VELLUM_CONVERT, path("picture.png"), path("single.bin")});
    run(host({"add", "--poster", path("wall.json")}));
    single_ = std::stoll(run(host({"add", path("single.bin")})).out);
    run(host({"add", "--poster", path("wide.json")}));
    wall_ = expected("wall.maps.json");
    wide_ = expected("wide.maps.json");
  }

  std::string path(const std::string& name) const { return (folder_.path() / name).string(); }

  std::vector<std::string> host(std::vector<std::string> args) const {
    args.insert(args.begin(), {VELLUM_HOST, "--world", path(kWorldName)});
    return args;
  }

  static ProcessResult run(const std::vector<std::string>& argv) {
    ProcessResult result = runProcess(argv);
    EXPECT_EQ(result.exitCode, 0) << argv[0] << " " << argv[1] << ": " << result.err;
    return result;
  }

  // The gallery of both posters, given in the opposite order to the one they were made in.
  void writeGallery() {
    run(host({"gallery", path("site"), path("wide.maps.json"), path("wall.maps.json")}));
  }

  ExpectedPoster expected(const std::string& mapsManifest) const {
    ExpectedPoster poster;
    const nlohmann::json manifest = nlohmann::json::parse(readFile(path(mapsManifest)));
    for (const nlohmann::json& entry : manifest["maps"]) {
      poster.push_back({entry["map"], entry["row"], entry["column"]});
    }
    return poster;
  }

  const ExpectedPoster& wall() const { return wall_; }
  const ExpectedPoster& wide() const { return wide_; }
  std::int64_t single() const { return single_; }

 private:
  // The page names the world by its whole path, one word far wider than a phone: the page must
  // break it. The folder is under the system's temporary folder, whatever $TMPDIR is, so that
  // the path's length is this one.
  static constexpr const char* kWorldName =
      "a-world-folder-whose-name-is-far-wider-than-a-phone-held-upright-"
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww";
  TemporaryFolder folder_{vellum::testing::systemTemporaryParent()};
  ExpectedPoster wall_;
  ExpectedPoster wide_;
  std::int64_t single_ = 0;
};

struct BrowserCase {
  std::string name;
  std::string page;      // in site/
  std::string window;    // width,height
  bool printRules;       // the page's print rules applied on screen
  std::string extraCss;  // a fault put into the page, or empty
  std::string problem;   // what the measurement must then find, or empty for nothing wrong
};

void PrintTo(const BrowserCase& c, std::ostream* out) { *out << c.name; }

class GalleryInBrowserTest : public ::testing::TestWithParam<BrowserCase> {
 protected:
  static void SetUpTestSuite() {
    world_ = std::make_unique<GalleryWorld>();
    world_->writeGallery();
  }
  static void TearDownTestSuite() { world_.reset(); }
  static std::unique_ptr<GalleryWorld> world_;
};
std::unique_ptr<GalleryWorld> GalleryInBrowserTest::world_;

// The page, as laid out in a window of the case's size. Print is stood in for by the page's
// print rules applied on screen at about a printed page's width (720 pixels); a fault case's CSS
// shows that the measurement catches a number that cannot be read and a tile that is cut.
TEST_P(GalleryInBrowserTest, EveryPosterWholeAndEveryTileReadable) {
  const BrowserCase& c = GetParam();
  const std::string browser = vellum::testing::chromiumPath();
  ASSERT_FALSE(browser.empty()) << "chromium is not installed (scripts/install-deps installs it)";
  std::string page = readFile(world_->path("site/" + c.page));
  if (c.printRules) {
    const std::size_t rules = page.find("@media print");
    ASSERT_NE(rules, std::string::npos);
    page.replace(rules, 12, "@media all");
  }
  if (!c.extraCss.empty()) page.insert(page.find("</head>"), "<style>" + c.extraCss + "</style>");
  page.insert(page.find("</body>"), kMeasuringScript);
  writeFile(world_->path("site/check-" + c.name + ".html"), page);
  const std::string width = c.window.substr(0, c.window.find(','));
  const std::string frame = world_->path("site/frame-" + c.name + ".html");
  writeFile(frame,
            framePage("check-" + c.name + ".html", width, c.window.substr(c.window.find(',') + 1)));
  ProcessResult dom = vellum::testing::dumpDomInChromium(browser, frame, "1500,1200");
  const std::size_t start = dom.out.find("<pre id=\"report\">");
  ASSERT_NE(start, std::string::npos) << dom.out << dom.err;
  const std::size_t end = dom.out.find("</pre>", start);
  const nlohmann::json report =
      nlohmann::json::parse(unescapeText(dom.out.substr(start + 17, end - start - 17)));
  ASSERT_LE(report["view"].get<double>(), std::stod(width))
      << "the frame is not as narrow as asked";

  std::vector<ExpectedPoster> posters;
  if (c.page == "index.html") {
    posters = {world_->wall(), world_->wide()};  // in the order they were made
  } else {
    posters = {c.page == "poster_1.html" ? world_->wall() : world_->wide()};
  }
  const std::vector<std::string> problems = problemsIn(report, posters);
  std::string found;
  for (const std::string& problem : problems) found += problem + "\n";
  if (c.problem.empty()) {
    EXPECT_EQ(found, "");
  } else {
    EXPECT_NE(found.find(c.problem), std::string::npos) << "found only:\n" << found;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, GalleryInBrowserTest,
    ::testing::Values(
        BrowserCase{"gallery_desktop", "index.html", "1400,1000", false, "", ""},
        BrowserCase{"gallery_phone", "index.html", "400,900", false, "", ""},
        BrowserCase{"gallery_print", "index.html", "720,1000", true, "", ""},
        BrowserCase{"sheet_desktop", "poster_1.html", "1400,1000", false, "", ""},
        BrowserCase{"sheet_phone", "poster_2.html", "400,900", false, "", ""},
        BrowserCase{"sheet_print", "poster_2.html", "720,1000", true, "", ""},
        BrowserCase{"fault_number_hidden", "index.html", "400,900", false,
                    ".tile[data-row=\"1\"][data-column=\"0\"] .number { visibility: hidden }",
                    "number not readable"},
        BrowserCase{"fault_label_off_its_tile", "index.html", "1400,1000", false,
                    ".tile-label { top: -3em }", "number not readable"},
        BrowserCase{"fault_picture_over_label", "poster_2.html", "400,900", false,
                    ".tile img { position: relative; z-index: 1 }", "number not readable"},
        BrowserCase{"fault_tile_cut", "index.html", "400,900", false,
                    ".poster-frame { overflow: visible } "
                    ".poster-grid { max-width: none !important; width: 768px }",
                    "tile cut by the window"},
        BrowserCase{"fault_number_wraps", "poster_2.html", "400,900", false,
                    ".tile-label .number { white-space: normal; word-break: break-all } "
                    ".poster-grid { min-width: 0 !important }",
                    "number broken over lines"}),
    [](const ::testing::TestParamInfo<BrowserCase>& info) { return info.param.name; });

// Where `text` is in `page`, or npos; for positions that must increase.
std::size_t at(const std::string& page, const std::string& text) { return page.find(text); }

// Maps are listed in the order they were made, whatever order storage keeps them in and the
// posters are given in, and a poster's maps are named by its picture, escaped: a name is text,
// never markup.
TEST(GalleryFilesTest, ListsMapsInTheOrderTheyWereMadeWithTheirPosterNamed) {
  GalleryWorld world;
  GalleryWorld::run(world.host({"set", world.path("single.bin"), "7"}));
  GalleryWorld::run(world.host({"set", world.path("single.bin"), "-7"}));
  nlohmann::json wall = nlohmann::json::parse(readFile(world.path("wall.maps.json")));
  wall["source"] = "art/<i>\"wall\" & co.png";
  writeFile(world.path("wall.maps.json"), wall.dump());
  world.writeGallery();
  const std::string page = readFile(world.path("site/index.html"));

  std::vector<std::int64_t> made;
  for (const ExpectedTile& tile : world.wall()) made.push_back(tile.map);
  made.push_back(world.single());
  for (const ExpectedTile& tile : world.wide()) made.push_back(tile.map);
  made.insert(made.end(), {-7, 7});
  std::size_t previous = 0;
  for (const std::int64_t map : made) {
    const std::size_t position = at(page, "<figure id=\"map-" + std::to_string(map) + "\"");
    ASSERT_NE(position, std::string::npos) << map;
    EXPECT_GT(position, previous) << "map " << map << " is not listed after the one before";
    previous = position;
  }
  const std::string name = "&lt;i&gt;&quot;wall&quot; &amp; co.png";
  EXPECT_LT(at(page, "<h2>" + name), at(page, "<h2>picture.png")) << "posters as they were made";
  EXPECT_NE(at(page, "Map " + std::to_string(world.wall()[1].map) + "<span class=\"source\">" +
                         name + ", row 0, column 1</span>"),
            std::string::npos);
  EXPECT_EQ(at(page, "<i>"), std::string::npos);
  EXPECT_NE(at(page, "Map " + std::to_string(world.single()) + "</figcaption>"), std::string::npos)
      << "a map of no poster has no name";
  EXPECT_NE(at(readFile(world.path("site/poster_1.html")), "<h1>Hanging sheet: " + name),
            std::string::npos);
}

// A later gallery removes the pictures of maps deleted since, and hanging sheets of posters no
// longer shown, and nothing else; a deleted map of a poster keeps its labelled place.
TEST(GalleryFilesTest, RemovesItsOwnFilesOfDeletedMapsOnly) {
  GalleryWorld world;
  world.writeGallery();
  const std::filesystem::path site = world.path("site");
  const std::vector<std::string> foreign = {
      "notes.txt", "map_007.png",   "map_+5.png",     "map_5.PNG",
      "map_x.png", "poster_0.html", "poster_01.html", "map_-4294967295.png.bak"};
  for (const std::string& name : foreign) writeFile(site / name, "kept");
  std::filesystem::create_directory(site / "map_99.png");
  std::filesystem::create_symlink("notes.txt", site / "map_98.png");
  const std::int64_t deleted = world.wall()[3].map;
  GalleryWorld::run(world.host({"del", std::to_string(deleted), std::to_string(world.single())}));

  ProcessResult gallery =
      runProcess(world.host({"gallery", site.string(), world.path("wall.maps.json")}));
  EXPECT_EQ(gallery.exitCode, 1) << "a poster's map is missing";
  EXPECT_NE(gallery.err.find("map " + std::to_string(deleted) + " left out"), std::string::npos)
      << gallery.err;
  EXPECT_FALSE(std::filesystem::exists(site / ("map_" + std::to_string(deleted) + ".png")));
  EXPECT_FALSE(std::filesystem::exists(site / ("map_" + std::to_string(world.single()) + ".png")));
  EXPECT_FALSE(std::filesystem::exists(site / "poster_2.html"));
  EXPECT_TRUE(std::filesystem::exists(site / "poster_1.html"));
  for (const ExpectedPoster& poster : {world.wall(), world.wide()}) {
    for (const ExpectedTile& tile : poster) {
      if (tile.map == deleted) continue;
      EXPECT_TRUE(std::filesystem::exists(site / ("map_" + std::to_string(tile.map) + ".png")))
          << tile.map << " is still stored";
    }
  }
  for (const std::string& name : foreign) EXPECT_EQ(readFile(site / name), "kept") << name;
  EXPECT_TRUE(std::filesystem::is_directory(site / "map_99.png"));
  EXPECT_TRUE(std::filesystem::is_symlink(site / "map_98.png"));
  const std::string page = readFile(site / "index.html");
  EXPECT_NE(page.find("<figure class=\"tile empty\" data-map=\"" + std::to_string(deleted) +
                      "\" data-row=\"1\" data-column=\"1\""),
            std::string::npos);
}

}  // namespace
