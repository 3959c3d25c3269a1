// Writing files so that readers see either the old file or the complete new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "status.h"

namespace vellum {

// Writes `bytes` to `path` atomically: the bytes go to a temporary file in the same directory,
// which is flushed and then renamed over `path`. On any error the temporary file is removed,
// `path` is left as it was, and the Status names the path and the reason.
Status writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A set of files written all together or not at all. stage() writes each file's bytes to a
// temporary file beside its target; commit() renames them all into place. If commit() fails
// part way, the files it already put in place are removed again, so a failed batch leaves none
// of its targets behind (targets it replaced are gone then, not restored). Temporary files of a
// batch that is destroyed without a successful commit() are removed. Not copyable.
class FileBatch {
 public:
  FileBatch() = default;
  ~FileBatch();

  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  // Writes `bytes` to a temporary file that commit() will rename to `path`. Returns an error
  // naming `path` when the temporary file cannot be written; the batch should then be dropped.
  Status stage(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

  // Renames every staged file into place, in staging order. Returns an error naming the first
  // target that could not be replaced.
  Status commit();

 private:
  struct Staged {
    std::filesystem::path temporary;
    std::filesystem::path target;
  };

  void removeTemporaries();

  std::vector<Staged> staged_;
};

}  // namespace vellum
