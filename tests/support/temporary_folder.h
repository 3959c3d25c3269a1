#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "vellum/face_size.h"

namespace vellum::testing {

// A fresh folder, removed with everything in it (also what was made unreadable) when the object
// goes, pass or fail. One the process never destroys (a test program's shared world, kept for
// all its tests) is removed when the process that made it exits normally.
class TemporaryFolder {
 public:
  // parent/stem-XXXXXX, making parent when missing; by default under the system's temporary
  // folder ($TMPDIR). Throws std::runtime_error when it cannot.
  explicit TemporaryFolder(
      const std::filesystem::path& parent = std::filesystem::temp_directory_path(),
      const std::string& stem = "vellum-test");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }

  // Names of the entries directly inside, sorted.
  [[nodiscard]] std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

// /tmp where there is one, else the system's temporary folder: a parent for folders whose paths
// must stay short whatever $TMPDIR is (a socket's path has room for about a hundred bytes), or
// that other users must reach.
std::filesystem::path systemTemporaryParent();

// /dev/shm where there is one, else the system's temporary folder: a parent for scratch worlds
// of tests that sync many times, which cost next to nothing on a memory file system.
std::filesystem::path memoryTemporaryParent();

// Writes bytes to path, replacing it. Throws std::runtime_error when it cannot.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// The whole content of path. Throws std::runtime_error when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// kFaceBytes bytes of a pixel file whose pixel i holds a value made from i and variant,
// with varied alpha bytes (0x00 among them).
std::string patternedPixelFile(unsigned variant);

}  // namespace vellum::testing
