#include "temporary_folder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "file_access.h"

namespace vellum::testing {

TemporaryFolder::TemporaryFolder(const std::filesystem::path& parent, const std::string& stem) {
  std::filesystem::create_directories(parent);
  std::string pattern = (parent / (stem + "-XXXXXX")).string();
  if (file_access::makeTemporaryFolder(&pattern) != 0) {
    throw std::runtime_error("cannot make a folder under " + parent.string());
  }
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TemporaryFolder::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string patternedPixelFile(unsigned variant) {
  std::string bytes(kFaceBytes, '\0');
  for (unsigned i = 0; i < kFaceBytes / 4; ++i) {
    unsigned value = (i * 2654435761u) ^ (variant * 40503u);
    bytes[4 * i + 0] = static_cast<char>(value);
    bytes[4 * i + 1] = static_cast<char>(value >> 8);
    bytes[4 * i + 2] = static_cast<char>(i + variant);
    bytes[4 * i + 3] = static_cast<char>(i % 3 == 0 ? 0x00 : (value >> 24));
  }
  return bytes;
}

}  // namespace vellum::testing
