#include "scratch_folder.h"

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>

namespace vellum::bench {

ScratchFolder::ScratchFolder(const std::filesystem::path& parent, const std::string& stem) {
  std::filesystem::create_directories(parent);
  std::string pattern = (parent / (stem + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a folder under " + parent.string());
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path scratchRoot() {
  const char* configured = std::getenv("VELLUM_BENCH_SCRATCH");
  if (configured != nullptr && *configured != '\0') return std::filesystem::absolute(configured);
  return std::filesystem::temp_directory_path();
}

}  // namespace vellum::bench
