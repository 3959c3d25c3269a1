#include "poster_commands.h"

#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "answers.h"
#include "call_messages.h"
#include "display_name.h"
#include "formats/poster_manifest.h"
#include "host_session.h"
#include "pixel_file_check.h"
#include "run_record.h"
#include "run_signals.h"

namespace vellum::hostapp {
namespace {

// Deletes the maps of `added` again, reporting any that cannot be.
void takeBack(HostSession& session, const std::vector<std::int64_t>& added,
              std::ostream& messages) {
  for (std::int64_t mapId : added) {
    try {
      if (!session.delMap(mapId)) runRecord().noteChange();
    } catch (const std::exception& exception) {
      runRecord().noteChange();
      messages << "add --poster: map " << mapId << " stays: delMap raised: " << exception.what()
               << '\n';
    }
  }
}

// Refuses a poster any of whose faces is a picture or JSON text rather than a pixel file (unless
// raw), so that nothing of it is stored; warns of each face of another size than a pixel file's.
bool refusePictureFaces(const PosterLayout& layout, bool raw, std::ostream& messages) {
  bool refused = false;
  for (const PosterCell& cell : layout.cells) {
    const PixelFileLook look = lookAtPixelFile(cell.file.string());
    if (std::optional<std::string> refusal = pictureRefusal(cell.file.string(), look);
        refusal && !raw) {
      messages << "add --poster: " << *refusal << '\n';
      refused = true;
    } else if (std::optional<std::string> warning = sizeWarning(cell.file.string(), look)) {
      messages << *warning << '\n';
    }
  }
  return refused;
}

ExitStatus addPoster(const std::filesystem::path& manifest, const Command& command,
                     HostSession& session, std::ostream& out, std::ostream& messages) {
  Result<PosterLayout> layout = readPosterManifest(manifest, displayName(manifest.string()));
  if (!layout.ok()) {
    messages << "add --poster: " << layout.status().message() << '\n';
    return ExitStatus::kFailed;
  }
  if (refusePictureFaces(*layout, command.raw, messages)) {
    messages << "add --poster: " << displayName(manifest.string())
             << ": nothing of this poster was stored\n";
    return ExitStatus::kBadUsage;
  }
  const bool noAlpha = command.noAlpha;
  const auto& add = noAlpha ? session.addMapNoAlpha : session.addMap;
  std::vector<std::int64_t> added;
  for (PosterCell& cell : layout->cells) {
    std::string failure;
    ExitStatus status = ExitStatus::kErrorValue;
    try {
      cell.mapId = add(cell.file.string());
      if (isErrorValue(cell.mapId))
        failure = "addMap answered " + std::to_string(cell.mapId) + ": " +
                  whyNotOpened(cell.file.string());
    } catch (const std::exception& exception) {
      failure = std::string("addMap raised: ") + exception.what();
      status = ExitStatus::kRaised;
    }
    if (!failure.empty()) {
      messages << "add --poster: " << displayName(manifest.string()) << ": face "
               << displayName(cell.file.string()) << " (row " << cell.row << ", column "
               << cell.column << ") not added: " << failure << "; the " << added.size()
               << " maps added for this poster are deleted again\n";
      takeBack(session, added, messages);
      return status;
    }
    added.push_back(cell.mapId);
  }
  const std::filesystem::path mapsPath = mapsManifestPath(manifest);
  Status written;
  try {
    written = writeMapsManifest(mapsPath, manifest, *layout);
  } catch (const std::exception& exception) {
    written =
        Status::error("cannot write " + displayName(mapsPath.string()) + ": " + exception.what());
  }
  if (!written.ok()) {
    messages << "add --poster: " << written.message() << "; the " << added.size()
             << " maps added for this poster are deleted again\n";
    takeBack(session, added, messages);
    return ExitStatus::kFailed;
  }
  for (const PosterCell& cell : layout->cells) {
    runRecord().noteMade(cell.mapId, cell.file.string());
    runRecord().noteInMapsFile();
  }
  // The numbers are in the maps file already, so a failed write loses none of them.
  for (std::int64_t mapId : added) {
    if (Status printed = writeAnswer(out, std::to_string(mapId)); !printed.ok()) {
      messages << "add --poster: " << printed.message() << "; the maps are listed in "
               << displayName(mapsPath.string()) << '\n';
      return ExitStatus::kFailed;
    }
  }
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
    if (interruptingSignal() != 0) {
      messages << "add --poster: stopped by " << signalName(interruptingSignal())
               << " after the poster under way\n";
      return ExitStatus::kStopped;
    }
    status = worse(status, addPoster(manifest, command, session, out, messages));
  }
  return status;
}

}  // namespace vellum::hostapp
