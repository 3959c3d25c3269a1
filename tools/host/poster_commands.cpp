#include "poster_commands.h"

#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "host_session.h"
#include "poster_maps.h"

namespace vellum::hostapp {
namespace {

// Deletes the maps of `added` again, reporting any that cannot be.
void takeBack(HostSession& session, const std::vector<std::int64_t>& added,
              std::ostream& messages) {
  for (std::int64_t mapId : added) {
    try {
      session.delMap(mapId);
    } catch (const std::exception& exception) {
      messages << "add --poster: map " << mapId << " stays: delMap raised: " << exception.what()
               << '\n';
    }
  }
}

ExitStatus addPoster(const std::filesystem::path& manifest, bool noAlpha, HostSession& session,
                     std::ostream& out, std::ostream& messages) {
  Result<PosterLayout> layout = readPosterManifest(manifest);
  if (!layout.ok()) {
    messages << "add --poster: " << layout.status().message() << '\n';
    return ExitStatus::kFailed;
  }
  const auto& add = noAlpha ? session.addMapNoAlpha : session.addMap;
  std::vector<std::int64_t> added;
  for (PosterCell& cell : layout->cells) {
    std::string failure;
    ExitStatus status = ExitStatus::kErrorValue;
    try {
      cell.mapId = add(cell.file.string());
      if (cell.mapId < 0 && cell.mapId >= -2)
        failure = "addMap answered " + std::to_string(cell.mapId);
    } catch (const std::exception& exception) {
      failure = std::string("addMap raised: ") + exception.what();
      status = ExitStatus::kRaised;
    }
    if (!failure.empty()) {
      messages << "add --poster: " << manifest.string() << ": face " << cell.file.string()
               << " (row " << cell.row << ", column " << cell.column << ") not added: " << failure
               << "; the " << added.size() << " maps added for this poster are deleted again\n";
      takeBack(session, added, messages);
      return status;
    }
    added.push_back(cell.mapId);
  }
  const std::filesystem::path mapsPath = mapsManifestPath(manifest);
  if (Status written = writeMapsManifest(mapsPath, manifest, *layout); !written.ok()) {
    messages << "add --poster: " << written.message() << "; the " << added.size()
             << " maps added for this poster are deleted again\n";
    takeBack(session, added, messages);
    return ExitStatus::kFailed;
  }
  for (std::int64_t mapId : added) out << mapId << '\n';
  return ExitStatus::kDone;
}

}  // namespace

ExitStatus runAddPoster(const Command& command, HostSession& session, std::ostream& out,
                        std::ostream& messages) {
  if (command.arguments.empty()) {
    messages << "add --poster: needs at least one poster manifest (BASE.json)\n";
    return ExitStatus::kBadUsage;
  }
  ExitStatus status = ExitStatus::kDone;
  for (const std::string& manifest : command.arguments) {
    status = worse(status, addPoster(manifest, command.noAlpha, session, out, messages));
  }
  return status;
}

}  // namespace vellum::hostapp
