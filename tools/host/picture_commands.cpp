/*
 * Carries out the commands that turn stored maps into files: checks the arguments, reaches the
 * level's storage through the session, and leaves PNG and gallery work to the functions of the
 * picture module. Rendering settles where the output goes before it reads the face, then chooses a
 * writer by the name's ending and the kind of target. The gallery gathers map numbers and poster
 * layouts first and hands them over in one call. Failures are told on messages, and the exit
 * status says whether everything asked for was done.
 */
#include "picture_commands.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "answers.h"
#include "display_name.h"
#include "file_access.h"
#include "formats/atomic_file.h"
#include "formats/poster_manifest.h"
#include "host_session.h"
#include "output_target.h"
#include "picture_module.h"
#include "stored_faces.h"
#include "value_file.h"

namespace vellum::hostapp {
namespace {

// face as PNG bytes, made in a private temporary folder that goes again.
Result<std::string> pngBytes(const PictureModuleOperations& pictures, const FaceBytes& face) {
  // Passed by pointer below, so the name used from there on is the one makeTemporaryFolder leaves
  // in it.
  std::string folder = (std::filesystem::temp_directory_path() / "vellum-host-XXXXXX").string();
  if (file_access::makeTemporaryFolder(&folder) != 0) {
    return Status::error("cannot make a temporary folder in " +
                         std::filesystem::temp_directory_path().string() + ": " +
                         std::strerror(errno));
  }
  const std::filesystem::path file = std::filesystem::path(folder) / "face.png";
  // The module's writer takes a path, not a stream, so the PNG is made as a file and read back.
  Status written = pictures.writeFacePng(face, file, 1);
  Result<std::string> bytes = written.ok() ? readValueFile(file.string(), kMaxStoredValueBytes)
                                           : Result<std::string>(written);
  // Both outcomes come through here, so the folder is removed after a failed write or read too. An
  // error in removing it is dropped, so it cannot hide the result.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return bytes;
}

// Case does not matter: "MAP.PNG" counts. A name that is only ".png" has no extension by
// std::filesystem's rules, so it does not.
bool endsWithPng(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // std::tolower is undefined for negative values, which a plain char beyond ASCII may have; hence
  // the cast.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".png";
}

}  // namespace

ExitStatus runRender(const Command& command, HostSession& session, std::ostream& out,
                     std::ostream& messages) {
  std::int64_t mapId = 0;
  if (command.arguments.size() != 2) return badUsage(messages, "render: needs NUMBER OUT");
  if (!parseNumber(command.arguments[0], &mapId)) {
    return badUsage(messages, "render: " + describeBadNumber(command.arguments[0]) +
                                  ": map numbers are signed 64-bit whole numbers");
  }
  const std::string& name = command.arguments[1];
  if (name.empty()) {
    return badUsage(messages, "render: OUT needs a file name, not an empty one ('')");
  }
  // Resolved before the storage is asked for, so an unusable OUT fails without the level being
  // read.
  Result<OutputTarget> target = resolveOutput(name);
  if (!target.ok()) {
    messages << "render: " << target.status().message() << '\n';
    return ExitStatus::kFailed;
  }
  LevelStorage* storage = runningStorage(session, messages);
  if (storage == nullptr) return ExitStatus::kFailed;
  Result<FaceBytes> face = readStoredFace(*storage, mapId);
  if (!face.ok()) {
    messages << "render: " << face.status().message() << '\n';
    return ExitStatus::kFailed;
  }
  Status written;
  // Decided by the name as given, not by the resolved file: a link out.png that leads to face.bin
  // gets PNG bytes, while "-" gets pixel bytes.
  if (endsWithPng(name)) {
    // Asked for only in this branch, so rendering a pixel file works even where the module cannot
    // load.
    Result<const PictureModuleOperations*> pictures = pictureModule();
    if (!pictures.ok()) {
      written = pictures.status();
    } else if (target->kind == OutputTarget::Kind::kReplaceFile) {
      written = (*pictures)->writeFacePng(*face, target->file, 1);
    } else {
      // The PNG is complete in memory before the stream is opened, so a failure in making it sends
      // nothing to the reader.
      Result<std::string> png = pngBytes(**pictures, *face);
      written = png.ok() ? writeStream(*target, name, asBytes(*png), out) : png.status();
    }
  } else if (target->kind == OutputTarget::Kind::kReplaceFile) {
    written = writeFileAtomically(target->file, *face);
  } else {
    written = writeStream(*target, name, *face, out);
  }
  if (!written.ok()) {
    messages << "render: " << written.message() << '\n';
    return ExitStatus::kFailed;
  }
  return ExitStatus::kDone;
}

ExitStatus runGallery(const Command& command, HostSession& session, std::ostream& out,
                      std::ostream& messages) {
  if (command.arguments.empty())
    return badUsage(messages, "gallery: needs DIR [POSTER.maps.json...]");
  LevelStorage* storage = runningStorage(session, messages);
  if (storage == nullptr) return ExitStatus::kFailed;
  Result<const PictureModuleOperations*> pictures = pictureModule();
  if (!pictures.ok()) {
    messages << "gallery: " << pictures.status().message() << '\n';
    return ExitStatus::kFailed;
  }
  std::vector<std::int64_t> mapIds;
  try {
    // An exception from the remote function has a status of its own, kRaised, apart from the
    // kFailed of the other errors here.
    mapIds = session.getMapList();
  } catch (const std::exception& exception) {
    messages << "gallery: getMapList raised: " << exception.what() << '\n';
    return ExitStatus::kRaised;
  }
  std::vector<GalleryPoster> posters;
  bool posterFailed = false;
  // Argument 0 is the gallery's folder; posters start at 1. One that cannot be read is left out
  // and remembered, so the gallery is still written but the command ends as kFailed.
  for (std::size_t i = 1; i < command.arguments.size(); ++i) {
    Result<PosterLayout> layout =
        readMapsManifest(command.arguments[i], displayName(command.arguments[i]));
    if (!layout.ok()) {
      messages << "gallery: poster left out: " << layout.status().message() << '\n';
      posterFailed = true;
      continue;
    }
    const std::string& source = layout->source;
    // A copy, taken before the layout that source refers into is moved away. Only the last path
    // part is shown: a source "art/sea.png" gives "sea.png", and with no source the argument
    // "out/sea.maps.json" gives "sea.maps.json".
    std::string name = source.empty() ? command.arguments[i] : source;
    posters.push_back({std::filesystem::path(name).filename().string(), std::move(layout).value()});
  }
  GalleryResult result =
      (*pictures)->writeGallery(*storage, mapIds, posters, command.arguments[0], messages);
  if (!result.written) return ExitStatus::kFailed;
  // The index path is printed whenever the gallery was written, even an incomplete one: with 20
  // maps and 1 skipped, the path still comes out and the status below is kFailed.
  if (Status written = writeAnswer(out, result.indexPath.string()); !written.ok()) {
    messages << "gallery: " << written.message() << '\n';
    return ExitStatus::kFailed;
  }
  return result.skipped == 0 && result.notRemoved == 0 && !posterFailed ? ExitStatus::kDone
                                                                        : ExitStatus::kFailed;
}

}  // namespace vellum::hostapp
