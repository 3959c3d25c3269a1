// Writing files so that readers see either the old file or the complete new one, and so that a
// writer killed part way leaves nothing behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "vellum/result.h"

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
// temporary file in its target's directory; commit() makes them durable on disk and then puts
// them all in place, so that a crash at any moment leaves each target either as it was or
// complete. If commit() fails part way, the files it already put in place are removed again, so
// a failed batch leaves none of its targets behind (targets it replaced are gone then, not
// restored). Temporary files of a batch destroyed without a successful commit() are removed.
//
// Targets are what they are: "-" is standard output, and a FIFO or character device (also one
// that a symbolic link leads to) is written to as a stream when the batch is committed, in
// place and not atomically. A symbolic link to a regular file is followed, and the file it leads
// to replaced; a link to anything else, or to nothing, is refused rather than replaced.
//
// A named temporary file is ".<target name>.tmp-XXXXXX" (or ".<hash of the name>.tmp-XXXXXX"
// when that would be longer than a file name may be), held under an exclusive flock() while it
// lives. An unnamed one that replaces an existing target is given such a name just before it is
// renamed over it. Before a named temporary file is made for a target, and when a target is
// committed (or removed by a commit), stale ones of the same target (left by a writer that was
// killed, so no longer locked) are removed. Movable, not
// copyable.
class FileBatch {
 public:
  explicit FileBatch(TemporaryFiles mode = TemporaryFiles::kUnnamedWherePossible);
  ~FileBatch();

  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;
  FileBatch(FileBatch&& other) noexcept;
  FileBatch& operator=(FileBatch&& other) noexcept;

  // Writes `bytes` to a temporary file that commit() will put at `path` (for a stream, keeps
  // them to write then). Returns an error naming `path` when the temporary file cannot be
  // written or `path` is refused; the batch should then be dropped.
  Status stage(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

  // Has commit() remove the regular file at `path`, if there is one then, after the staged
  // files are durable and before any is put in place. Symbolic links and other kinds of file
  // are left alone.
  void removeOnCommit(const std::filesystem::path& path);

  // Makes every staged file durable, then removes what removeOnCommit() named, then puts every
  // staged file in place, in staging order, and syncs their directories. Returns an error
  // naming the first target that could not be written or replaced. The same as
  // commitTogether() with this batch alone.
  Status commit();

  // How many temporary files the batch holds open.
  std::size_t openFiles() const;

 private:
  struct Staged {
    int fd = -1;  // The temporary file; -1 for a stream.
    std::filesystem::path target;
    std::filesystem::path named;      // The temporary file's name; empty while it is unnamed.
    std::vector<std::uint8_t> bytes;  // For a stream: what to write to it.
    bool standardOutput = false;
  };

  friend std::vector<Status> commitTogether(std::span<FileBatch* const> batches);

  Status stageStream(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     bool standardOutput);
  Status place(Staged& file);
  Status placeAll();
  void discard();

  TemporaryFiles mode_;
  std::vector<Staged> staged_;
  std::vector<std::filesystem::path> removals_;
  Status failed_;  // Set by commitTogether() when making the files durable failed.
};

// Commits several batches with one flush to disk: the temporary files of all of them are made
// durable together (per file system: an fsync() of each of a few files, their writeback started
// at once; one syncfs() for many, falling back to an fsync() of each),
// then each batch in turn removes what it was told to and puts its files in place, then every
// directory that received a file is synced once. Element i is what commit() would have answered
// for batches[i]; a failure of one batch does not affect the others, except that a failed
// flush fails every batch with files on that file system. Each batch is empty afterwards.
std::vector<Status> commitTogether(std::span<FileBatch* const> batches);

// The prefix of the names of `target`'s named temporary files (without directory): what
// FileBatch puts before the six random characters.
std::string temporaryNamePrefix(const std::filesystem::path& target);

}  // namespace vellum
