#include "output_names.h"

#include <string>

namespace vellum {

std::filesystem::path posterBase(const std::filesystem::path& out) {
  if (out.extension() == ".bin") return std::filesystem::path(out).replace_extension();
  return out;
}

std::filesystem::path posterFacePath(const std::filesystem::path& base, int row, int column) {
  std::filesystem::path path = base;
  path += "-" + std::to_string(row) + "-" + std::to_string(column) + ".bin";
  return path;
}

std::filesystem::path posterManifestPath(const std::filesystem::path& base) {
  std::filesystem::path path = base;
  path += ".json";
  return path;
}

std::filesystem::path outputInDirectory(const std::filesystem::path& directory,
                                        const std::filesystem::path& input) {
  std::filesystem::path name = input.stem();
  name += ".bin";
  return directory / name;
}

}  // namespace vellum
