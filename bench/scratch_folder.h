#pragma once

#include <filesystem>
#include <string>

namespace vellum::bench {

// A fresh folder made under parent, removed with everything in it when the object goes.
class ScratchFolder {
 public:
  // Makes parent/<stem>-XXXXXX (and parent, when missing). Throws std::runtime_error when it
  // cannot.
  ScratchFolder(const std::filesystem::path& parent, const std::string& stem);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

// The folder the benchmarks put their worlds and files in: $VELLUM_BENCH_SCRATCH when set,
// otherwise the system's temporary folder; always an absolute path.
std::filesystem::path scratchRoot();

}  // namespace vellum::bench
