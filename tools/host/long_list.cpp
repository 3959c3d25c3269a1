/*
 * Prints stored map numbers together with the poster each hangs in. The maps files, either named
 * by the caller or found next to the world folder, are first read into one table keyed by map
 * number; each number is then looked up there and written as one line, followed by a line of
 * totals. Unreadable maps files do not stop the listing, but a failed write to the output ends it
 * at once.
 */
#include "long_list.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <set>

#include "answers.h"
#include "display_name.h"
#include "formats/poster_manifest.h"

namespace vellum::hostapp {
namespace {

// Where a map hangs, as a maps file tells.
struct Hanging {
  std::string mapsFile;  // as shown
  std::string source;    // the picture the poster was cut from, or empty
  int row = 0;
  int column = 0;
};

constexpr std::string_view kMapsFileEnding = ".maps.json";

// The *.maps.json files in the folder that holds worldDir, by name, each named from there as
// worldDir is.
std::vector<std::string> mapsFilesBeside(const std::filesystem::path& worldDir) {
  // Worked out from the path's text alone, without asking the file system: "world" gives ".",
  // whose files are then named bare, and "/srv/world" gives "/srv/", so that names come out as
  // "/srv/x.maps.json".
  const std::filesystem::path folder = (worldDir / "..").lexically_normal();
  std::vector<std::string> found;
  std::error_code error;
  // A folder that cannot be read gives no files and no message, as the error only ends the loop.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    // The size test leaves out a file called just ".maps.json", with nothing before the ending.
    if (name.size() > kMapsFileEnding.size() && name.ends_with(kMapsFileEnding) &&
        it->is_regular_file(error)) {
      found.push_back(folder == "." ? name : (folder / name).string());
    }
  }
  // Directory order is unspecified. Sorting keeps the result the same from run to run, which
  // matters because writeLongList lets the earlier file win.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

ExitStatus writeLongList(const std::vector<std::int64_t>& numbers,
                         const std::vector<std::string>& mapsFiles,
                         const std::filesystem::path& worldDir, std::ostream& out,
                         std::ostream& messages) {
  ExitStatus status = ExitStatus::kDone;
  const bool given = !mapsFiles.empty();
  std::map<std::int64_t, Hanging> hangings;
  for (const std::string& mapsFile : given ? mapsFiles : mapsFilesBeside(worldDir)) {
    const std::string shown = displayName(mapsFile);
    Result<PosterLayout> layout = readMapsManifest(mapsFile, shown);
    if (!layout.ok()) {
      messages << "list: " << (given ? "" : "left out: ") << layout.status().message() << '\n';
      if (given) status = ExitStatus::kFailed;
      continue;
    }
    for (const PosterCell& cell : layout->cells) {
      // emplace keeps an entry already there, so when two files, or two cells, name the same map,
      // the first one read is shown.
      hangings.emplace(cell.mapId, Hanging{shown, layout->source, cell.row, cell.column});
    }
  }
  // The longest number in characters, a minus sign included. For 7 and 1234 it is 4, so 7 is
  // followed by three spaces of padding and then the two that separate the columns.
  std::size_t width = 0;
  for (std::int64_t number : numbers) width = std::max(width, std::to_string(number).size());
  std::size_t inPosters = 0;
  std::set<std::string> posters;
  for (std::int64_t number : numbers) {
    std::string line = std::to_string(number);
    const auto found = hangings.find(number);
    if (found != hangings.end()) {
      const Hanging& hanging = found->second;
      line.append(width - line.size(), ' ')
          .append("  ")
          .append(hanging.mapsFile)
          .append(", row ")
          .append(std::to_string(hanging.row))
          .append(", column ")
          .append(std::to_string(hanging.column));
      if (!hanging.source.empty()) line.append(", from ").append(displayName(hanging.source));
      ++inPosters;
      // A set, so that a poster counts once however many of its maps are listed; posters with none
      // of the listed maps are not counted.
      posters.insert(hanging.mapsFile);
    }
    if (Status written = writeAnswer(out, line); !written.ok()) {
      messages << "list: " << written.message() << '\n';
      return ExitStatus::kFailed;
    }
  }
  // For three maps, two of them in the same poster, this gives "3 maps: 2 in 1 poster, 1 in none
  // known".
  std::string count = std::to_string(numbers.size()) + (numbers.size() == 1 ? " map" : " maps");
  count += ": " + std::to_string(inPosters) + " in " + std::to_string(posters.size()) +
           (posters.size() == 1 ? " poster" : " posters") + ", " +
           std::to_string(numbers.size() - inPosters) + " in none known";
  if (Status written = writeAnswer(out, count); !written.ok()) {
    messages << "list: " << written.message() << '\n';
    return ExitStatus::kFailed;
  }
  return status;
}

}  // namespace vellum::hostapp
