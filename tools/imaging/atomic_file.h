// Writing files so that readers see either the old file or the complete new one, and so that a
// writer killed part way leaves nothing behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "status.h"

namespace vellum {

// Writes `bytes` to `path` atomically: the bytes go to a temporary file in the same directory,
// which is flushed and then put in place of `path`. On any error the temporary file is removed,
// `path` is left as it was, and the Status names the path and the reason. See FileBatch for how
// the temporary file is made.
Status writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// How a FileBatch makes its temporary files.
enum class TemporaryFiles {
  // Unnamed (O_TMPFILE) where the file system allows it, named otherwise. An unnamed file
  // vanishes with the process that writes it; it gets a name only when it is linked into place
  // (directly when the target does not exist, else under a temporary name renamed over it at
  // once).
  kUnnamedWherePossible,
  // Always named, as on file systems without O_TMPFILE (for tests of that path).
  kNamed,
};

// A set of files written all together or not at all. stage() writes each file's bytes to a
// temporary file in its target's directory and flushes it; commit() puts them all in place. If
// commit() fails part way, the files it already put in place are removed again, so a failed
// batch leaves none of its targets behind (targets it replaced are gone then, not restored).
// Temporary files of a batch destroyed without a successful commit() are removed.
//
// A named temporary file is ".<target name>.tmp-XXXXXX" (or ".<hash of the name>.tmp-XXXXXX"
// when that would be longer than a file name may be), held under an exclusive flock() while it
// lives. Before a named temporary file is made for a target, stale ones of the same target (left
// by a writer that was killed, so no longer locked) are removed. Not copyable.
class FileBatch {
 public:
  explicit FileBatch(TemporaryFiles mode = TemporaryFiles::kUnnamedWherePossible);
  ~FileBatch();

  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  // Writes `bytes` to a temporary file that commit() will put at `path`. Returns an error
  // naming `path` when the temporary file cannot be written; the batch should then be dropped.
  Status stage(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

  // Puts every staged file in place, in staging order. Returns an error naming the first
  // target that could not be replaced.
  Status commit();

 private:
  struct Staged {
    int fd = -1;
    std::filesystem::path target;
    std::filesystem::path named;  // The temporary file's name; empty while it is unnamed.
  };

  Status place(Staged& file);
  void discard();

  TemporaryFiles mode_;
  std::vector<Staged> staged_;
};

// The prefix of the names of `target`'s named temporary files (without directory): what
// FileBatch puts before the six random characters.
std::string temporaryNamePrefix(const std::filesystem::path& target);

}  // namespace vellum
