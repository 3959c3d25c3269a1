#pragma once

#include <filesystem>
#include <string>

namespace vellum::testing {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

// Writes bytes to path, replacing it.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// The whole content of path.
std::string readFile(const std::filesystem::path& path);

// 65,536 bytes of a pixel file whose pixel i holds a value made from i and variant, with varied
// alpha bytes (0x00 among them).
std::string patternedPixelFile(unsigned variant);

}  // namespace vellum::testing
