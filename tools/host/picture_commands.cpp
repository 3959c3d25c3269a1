#include "picture_commands.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <ostream>

#include "answers.h"
#include "display_name.h"
#include "host_session.h"
#include "imaging/face_file.h"
#include "output_target.h"
#include "picture_library.h"
#include "poster_maps.h"
#include "run_signals.h"
#include "stored_faces.h"
#include "value_file.h"

namespace vellum::hostapp {
namespace {

ExitStatus badUsage(std::ostream& messages, const std::string& text) {
  messages << text << '\n';
  return ExitStatus::kBadUsage;
}

// The running level's storage, or null with a message when no level runs.
LevelStorage* storageOrComplain(HostSession& session, std::ostream& messages) {
  if (session.level() == nullptr) {
    messages << "no level is running (--no-level)\n";
    return nullptr;
  }
  return &session.level()->getLevelStorage();
}

std::span<const std::uint8_t> asBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// face as PNG bytes, made in a private temporary folder that goes again.
Result<std::string> pngBytes(const PictureOperations& pictures, const Face& face) {
  std::string folder = (std::filesystem::temp_directory_path() / "vellum-host-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    return Status::error("cannot make a temporary folder in " +
                         std::filesystem::temp_directory_path().string() + ": " +
                         std::strerror(errno));
  }
  const std::filesystem::path file = std::filesystem::path(folder) / "face.png";
  Status written = pictures.writeFacePng(face, file, 1);
  Result<std::string> bytes = written.ok() ? readValueFile(file.string(), kMaxStoredValueBytes)
                                           : Result<std::string>(written);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return bytes;
}

bool endsWithPng(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".png";
}

}  // namespace

ExitStatus runRender(const Command& command, HostSession& session, std::ostream& out,
                     std::ostream& messages) {
  std::int64_t mapId = 0;
  if (command.arguments.size() != 2 || !parseNumber(command.arguments[0], &mapId)) {
    return badUsage(messages, "render: needs NUMBER OUT");
  }
  const std::string& name = command.arguments[1];
  Result<OutputTarget> target = resolveOutput(name);
  if (!target.ok()) {
    messages << "render: " << target.status().message() << '\n';
    return ExitStatus::kFailed;
  }
  LevelStorage* storage = storageOrComplain(session, messages);
  if (storage == nullptr) return ExitStatus::kFailed;
  Result<Face> face = readStoredFace(*storage, mapId);
  if (!face.ok()) {
    messages << "render: " << face.status().message() << '\n';
    return ExitStatus::kFailed;
  }
  Status written;
  if (endsWithPng(name)) {
    Result<const PictureOperations*> pictures = pictureOperations();
    if (!pictures.ok()) {
      written = pictures.status();
    } else if (target->kind == OutputTarget::Kind::kReplaceFile) {
      written = (*pictures)->writeFacePng(*face, target->file, 1);
    } else {
      Result<std::string> png = pngBytes(**pictures, *face);
      written = png.ok() ? writeStream(*target, name, asBytes(*png), out) : png.status();
    }
  } else if (target->kind == OutputTarget::Kind::kReplaceFile) {
    written = writeFaceFile(*face, target->file);
  } else {
    const FaceBytes bytes = faceToBytes(*face);
    written = writeStream(*target, name, bytes, out);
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
  LevelStorage* storage = storageOrComplain(session, messages);
  if (storage == nullptr) return ExitStatus::kFailed;
  Result<const PictureOperations*> pictures = pictureOperations();
  if (!pictures.ok()) {
    messages << "gallery: " << pictures.status().message() << '\n';
    return ExitStatus::kFailed;
  }
  std::vector<std::int64_t> mapIds;
  try {
    mapIds = session.getMapList();
  } catch (const std::exception& exception) {
    messages << "gallery: getMapList raised: " << exception.what() << '\n';
    return ExitStatus::kRaised;
  }
  std::vector<GalleryPoster> posters;
  bool posterFailed = false;
  for (std::size_t i = 1; i < command.arguments.size(); ++i) {
    Result<PosterLayout> layout = readMapsManifest(command.arguments[i]);
    if (!layout.ok()) {
      messages << "gallery: poster left out: " << layout.status().message() << '\n';
      posterFailed = true;
      continue;
    }
    const std::string& source = layout->source;
    std::string name = source.empty() ? command.arguments[i] : source;
    posters.push_back({std::filesystem::path(name).filename().string(), std::move(layout).value()});
  }
  GalleryResult result =
      (*pictures)->writeGallery(*storage, mapIds, posters, command.arguments[0], messages);
  if (!result.written) return ExitStatus::kFailed;
  if (Status written = writeAnswer(out, result.indexPath.string()); !written.ok()) {
    messages << "gallery: " << written.message() << '\n';
    return ExitStatus::kFailed;
  }
  return result.skipped == 0 && result.notRemoved == 0 && !posterFailed ? ExitStatus::kDone
                                                                        : ExitStatus::kFailed;
}

ExitStatus runDb(const Command& command, HostSession& session, std::ostream& out,
                 std::ostream& messages) {
  const auto& arguments = command.arguments;
  if (arguments.empty()) return badUsage(messages, "db: needs keys, get, put or del");
  if (command.category < INT32_MIN || command.category > INT32_MAX) {
    return badUsage(messages, "db: --category must be a 32-bit number");
  }
  // Passed on as the plugin passes its 6. The storage keeps plain keys, as the game does, so the
  // category does not change which key a command reads, writes or lists.
  const auto category = static_cast<StorageCategory>(command.category);
  const std::string& action = arguments[0];
  LevelStorage* storage = storageOrComplain(session, messages);
  if (storage == nullptr) return ExitStatus::kFailed;

  if (action == "keys" && arguments.size() <= 2) {
    std::string prefix = arguments.size() == 2 ? arguments[1] : std::string();
    Status written;
    storage->forEachKeyWithPrefix(prefix, category, [&](std::string_view key, std::string_view) {
      if (written.ok()) written = writeAnswer(out, prefix + std::string(key));
    });
    if (!written.ok()) {
      messages << "db keys: " << written.message() << '\n';
      return ExitStatus::kFailed;
    }
    return ExitStatus::kDone;
  }
  if (action == "get" && arguments.size() == 2) {
    std::optional<std::string> value = storage->get(arguments[1], category);
    if (!value) {
      messages << "db get: no key " << displayName(arguments[1]) << '\n';
      return ExitStatus::kFailed;
    }
    Status written = writeStream(OutputTarget{OutputTarget::Kind::kStandardOutput, {}}, "-",
                                 asBytes(*value), out);
    if (!written.ok()) {
      messages << "db get: " << written.message() << '\n';
      return ExitStatus::kFailed;
    }
    return ExitStatus::kDone;
  }
  if (action == "put" && (arguments.size() == 2 || arguments.size() == 3)) {
    if (arguments.size() == 2 && command.standardInputIsCommands) {
      return badUsage(messages,
                      "db put: needs KEY FILE in the console (its standard input holds commands)");
    }
    Result<std::string> value = Status::error("");
    if (arguments.size() == 3) {
      value = readValueFile(arguments[2], kMaxStoredValueBytes);
    } else {
      const IdleWindow readingInput;  // nothing is stored until all of it is read
      value = readValueStream(std::cin, kMaxStoredValueBytes);
    }
    if (!value.ok()) {
      messages << "db put: " << value.status().message() << '\n';
      return ExitStatus::kFailed;
    }
    storage->put(arguments[1], *value, category);
    return ExitStatus::kDone;
  }
  if (action == "del" && arguments.size() == 2) {
    bool existed = storage->hasKey(arguments[1], category);
    storage->deleteData(arguments[1], category);
    if (Status written = writeAnswer(out, existed ? "true" : "false"); !written.ok()) {
      messages << "db del: " << written.message() << '\n';
      return ExitStatus::kFailed;
    }
    return ExitStatus::kDone;
  }
  return badUsage(messages,
                  "db: usage: db keys [PREFIX] | db get KEY | db put KEY [FILE] | db del KEY");
}

}  // namespace vellum::hostapp
