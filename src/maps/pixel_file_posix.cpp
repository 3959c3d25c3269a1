// POSIX: a pixel file's path is the byte string it is.
#include "pixel_file_access.h"

namespace vellum::pixel_file_access {

std::filesystem::path pathOf(const std::string& path) {
  if (path.find('\0') != std::string::npos) return {};
  return path;
}

}  // namespace vellum::pixel_file_access
