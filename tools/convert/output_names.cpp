/*
 * Works out output paths from their text alone, without touching the file system, and refuses file
 * names that are too long.
 */
#include "output_names.h"

#include <climits>
#include <string>

namespace vellum {

std::filesystem::path posterBase(const std::filesystem::path& out) {
  if (out.extension() == ".bin") return std::filesystem::path(out).replace_extension();
  return out;
}

std::filesystem::path outputInDirectory(const std::filesystem::path& directory,
                                        const std::filesystem::path& input) {
  std::filesystem::path name = input.stem();
  // Appended, because replace_extension() would cut the stem of "a.tar.gz" to "a.bin"; this gives
  // "a.tar.bin".
  name += ".bin";
  return directory / name;
}

Status checkNameLengths(const std::vector<std::filesystem::path>& outputs) {
  for (const std::filesystem::path& output : outputs) {
    const std::size_t length = output.filename().string().size();
    // The limit is in bytes and holds for one path component, so the folders are not counted; a
    // name of exactly NAME_MAX bytes passes.
    if (length > NAME_MAX) {
      return Status::error("cannot write " + output.string() + ": its name is " +
                           std::to_string(length) + " bytes long, more than the " +
                           std::to_string(NAME_MAX) + " a file name may have");
    }
  }
  return Status();
}

}  // namespace vellum
