/*
 * Judges output arguments by suffix, file type and name length, and derives the names of pixel
 * files and posters. Problems come back as a Status that quotes the path, and nothing here creates
 * or opens a file. The functions share no state, so they can be called in any order.
 */
#include "output_names.h"

#include <climits>
#include <string>

namespace vellum {

Result<OutputKind> outputKindOf(const std::filesystem::path& out, bool poster) {
  if (out == "-") {
    if (poster) {
      return Status::error(
          "a poster is several files: it cannot go to standard output; give "
          "OUT as BASE or BASE.bin");
    }
    return OutputKind::kPixelFile;
  }
  // Only the last suffix counts and case matters: "face.v2.png" is a PNG, "face.PNG" is refused.
  const std::string suffix = out.extension().string();
  if (suffix.empty() || suffix == ".bin") return OutputKind::kPixelFile;
  if (suffix == ".png" && !poster) return OutputKind::kPng;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(out, error);
  // Lets a FIFO called "faces.raw" through despite its suffix. A path that does not exist matches
  // neither test and falls through to the errors.
  if (!poster && (std::filesystem::is_fifo(status) || std::filesystem::is_character_file(status))) {
    return OutputKind::kPixelFile;
  }
  if (poster) {
    return Status::error("the poster's name " + out.string() + " ends in '" + suffix +
                         "': its faces are pixel files, so give BASE.bin or BASE");
  }
  return Status::error("the output " + out.string() + " ends in '" + suffix +
                       "': expected .bin or no suffix (a pixel file), or .png (a PNG of the face)");
}

Status checkOutputFolder(const std::filesystem::path& out) {
  if (out == "-") return Status();
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(out, error);
  if (std::filesystem::is_fifo(status) || std::filesystem::is_character_file(status)) {
    return Status();
  }
  // A bare name such as "face.bin" has an empty parent path, which would not pass as a directory.
  const std::filesystem::path folder =
      out.has_parent_path() ? out.parent_path() : std::filesystem::path(".");
  if (std::filesystem::is_directory(folder, error)) return Status();
  const bool exists = std::filesystem::exists(folder, error);
  return Status::error("cannot write " + out.string() + ": its folder " + folder.string() +
                       (exists ? " is not a folder" : " does not exist"));
}

std::filesystem::path posterBase(const std::filesystem::path& out) {
  if (out.extension() == ".bin") return std::filesystem::path(out).replace_extension();
  return out;
}

std::filesystem::path outputInDirectory(const std::filesystem::path& directory,
                                        const std::filesystem::path& input) {
  // Appending keeps earlier dots: "photo.v2.jpg" gives "photo.v2.bin", where replace_extension()
  // on the stem would give "photo.bin".
  std::filesystem::path name = input.stem();
  name += ".bin";
  return directory / name;
}

Status checkNameLengths(const std::vector<std::filesystem::path>& outputs) {
  for (const std::filesystem::path& output : outputs) {
    // Counts bytes, not characters, and just the last path component, which is what NAME_MAX
    // limits.
    const std::size_t length = output.filename().string().size();
    if (length > NAME_MAX) {
      return Status::error("cannot write " + output.string() + ": its name is " +
                           std::to_string(length) + " bytes long, more than the " +
                           std::to_string(NAME_MAX) + " a file name may have");
    }
  }
  return Status();
}

}  // namespace vellum
