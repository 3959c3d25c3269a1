/*
 * Adds and deletes the maps of whole posters, keeping the stored maps and the maps file that names
 * them in step. Adding checks the faces of a poster first, stores them one by one, writes the maps
 * file and only then notes and prints the numbers; a failure before that file is written deletes
 * the poster's maps again. Deleting reads the maps file back, deletes what it lists and removes it
 * unless a deletion raised. Both commands take their posters in turn, look for a signal between
 * them and return the worst status met.
 */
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
  // These maps have not been passed to noteMade() yet, so one that is deleted again needs no note.
  // Where delMap answers false or raises, noteChange() records that the run may have changed
  // something. An exception is caught for each map, so one failure does not keep the others from
  // being deleted.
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
    // With raw set the refusal is dropped and the face goes on to the size check, so a picture
    // stored as bytes still gets its size warning. The loop runs on after a refusal to name every
    // unsuitable face in one run. A face that does not open yields neither message and is left for
    // the add call to report.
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

// The order matters: nothing is stored until the manifest is read and its faces have passed, and
// no map is noted as made until the maps file names it.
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
  // Holds this poster's maps only, so taking them back leaves the posters added before it alone.
  std::vector<std::int64_t> added;
  for (PosterCell& cell : layout->cells) {
    std::string failure;
    // Stands for an error value answered by the call; the catch below replaces it when the call
    // raises. An empty failure text is what marks success.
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
    // The failed face is not in added yet: if the third face fails, the message counts 2 maps and
    // those two are deleted.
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
    // An exception becomes a Status so that both kinds of failure reach the same clean-up below.
    // Otherwise the new maps would stay stored with no file naming them.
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
      // There is no takeBack() from here on: the maps stay, and del --poster can still delete them
      // through the maps file.
      return ExitStatus::kFailed;
    }
  }
  return ExitStatus::kDone;
}

// Refuses the posters whose maps file is there already (unless command.replace), so that no
// map of an earlier add loses the file that names it.
bool refuseExistingMapsFiles(const Command& command, std::ostream& messages) {
  bool refused = false;
  for (const std::string& manifest : command.arguments) {
    const std::filesystem::path mapsPath = mapsManifestPath(manifest);
    std::error_code error;
    // symlink_status does not follow links, so a link at this path counts as existing even when
    // its target is missing.
    if (command.replace ||
        !std::filesystem::exists(std::filesystem::symlink_status(mapsPath, error))) {
      continue;
    }
    const std::string shown = displayName(mapsPath.string());
    messages << "add --poster: " << shown
             << " exists: it names the maps of an earlier add of this poster; delete them with "
                "vellum-host del --poster "
             << shown << ", or give --replace to write a new one (the earlier maps stay)\n";
    refused = true;
  }
  if (refused) messages << "add --poster: nothing was stored\n";
  return refused;
}

}  // namespace

ExitStatus runAddPoster(const Command& command, HostSession& session, std::ostream& out,
                        std::ostream& messages) {
  if (command.arguments.empty()) {
    messages << "add --poster: needs at least one poster manifest (BASE.json)\n";
    return ExitStatus::kBadUsage;
  }
  // Covers all the manifests before the first is added, so one existing maps file stops the whole
  // command with nothing stored.
  if (refuseExistingMapsFiles(command, messages)) return ExitStatus::kBadUsage;
  ExitStatus status = ExitStatus::kDone;
  for (const std::string& manifest : command.arguments) {
    // Tested between posters only, so a signal does not leave a poster half added. Those already
    // added stay.
    if (interruptingSignal() != 0) {
      messages << "add --poster: stopped by " << signalName(interruptingSignal())
               << " after the poster under way\n";
      return ExitStatus::kStopped;
    }
    // A poster that fails does not stop the ones after it; its status is carried to the end.
    status = worse(status, addPoster(manifest, command, session, out, messages));
  }
  return status;
}

namespace {

// Deletes the maps of one maps file; see runDelPoster().
ExitStatus deletePosterMaps(const std::string& mapsFile, HostSession& session, std::ostream& out,
                            std::ostream& messages) {
  const std::string shown = displayName(mapsFile);
  Result<PosterLayout> layout = readMapsManifest(mapsFile, shown);
  if (!layout.ok()) {
    messages << "del --poster: " << layout.status().message() << '\n';
    return ExitStatus::kFailed;
  }
  ExitStatus status = ExitStatus::kDone;
  std::size_t deleted = 0;
  // Counts only the maps whose deletion raised. A map answered with false is not stored, so it
  // does not hold the file back: with 3 of 4 maps deleted and one unknown, the file is still
  // removed, while the status becomes kErrorValue.
  std::size_t stillStored = 0;
  for (const PosterCell& cell : layout->cells) {
    bool gone = false;
    try {
      gone = session.delMap(cell.mapId);
    } catch (const std::exception& exception) {
      messages << "del --poster: " << shown << ": map " << cell.mapId
               << " stays: delMap raised: " << exception.what() << '\n';
      status = worse(status, ExitStatus::kRaised);
      ++stillStored;
      continue;
    }
    if (gone) {
      ++deleted;
      runRecord().noteChange();
    } else {
      messages << "del --poster: " << shown << ": no stored map " << cell.mapId << " (row "
               << cell.row << ", column " << cell.column << ")\n";
      status = worse(status, ExitStatus::kErrorValue);
    }
    if (Status written = writeAnswer(out, gone ? "true" : "false"); !written.ok()) {
      messages << "del --poster: " << written.message() << "; " << deleted << " of "
               << layout->cells.size() << " maps of " << shown << " deleted\n";
      // Leaves before the maps file is removed, so the maps not yet reached are still named there
      // and the command can be given again; those already deleted then answer false.
      return ExitStatus::kFailed;
    }
  }
  messages << "del --poster: " << shown << ": " << deleted << " of " << layout->cells.size()
           << " maps deleted";
  std::error_code error;
  // The file is the record of which maps to delete, so it is kept while one may still be stored.
  // In that case remove() is not called, error stays clear and the message gives no reason.
  if (stillStored == 0 && std::filesystem::remove(mapsFile, error)) {
    messages << "; " << shown << " is removed\n";
  } else {
    messages << "; " << shown << " stays" << (error ? ": " + error.message() : "") << '\n';
  }
  return status;
}

}  // namespace

ExitStatus runDelPoster(const Command& command, HostSession& session, std::ostream& out,
                        std::ostream& messages) {
  if (command.arguments.empty()) {
    return badUsage(messages, "del --poster: needs at least one maps file (BASE.maps.json)");
  }
  ExitStatus status = ExitStatus::kDone;
  for (std::size_t i = 0; i < command.arguments.size(); ++i) {
    if (interruptingSignal() != 0) {
      messages << "del --poster: stopped by " << signalName(interruptingSignal()) << " after " << i
               << " of " << command.arguments.size() << " posters; the rest were not deleted\n";
      return ExitStatus::kStopped;
    }
    const ExitStatus one = deletePosterMaps(command.arguments[i], session, out, messages);
    status = worse(status, one);
    // A maps file that cannot be read also gives kFailed but leaves out usable, so the next poster
    // is tried. Once out itself has failed, further deletions could not be answered, and the
    // command ends.
    if (one == ExitStatus::kFailed && !out) return status;
  }
  return status;
}

}  // namespace vellum::hostapp
