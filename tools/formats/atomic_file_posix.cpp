// POSIX: unnamed temporary files (O_TMPFILE) linked into place, named ones held under flock(),
// flushed together (sync_file_range, syncfs) and renamed over their targets.
#include "atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "atomic_file_names.h"
#include "file_access.h"

namespace vellum {
namespace {

std::string describe(const std::filesystem::path& path, const std::string& what, int error) {
  return "cannot write " + path.string() + ": " + what + ": " + std::strerror(error);
}

// The process's file mode creation mask, read once (reading it means setting it briefly).
mode_t processUmask() {
  static const mode_t mask = [] {
    const mode_t current = umask(0077);
    umask(current);
    return current;
  }();
  return mask;
}

std::filesystem::path directoryOf(const std::filesystem::path& target) {
  std::filesystem::path directory = target.parent_path();
  return directory.empty() ? std::filesystem::path(".") : directory;
}

// Whether /proc/self/fd names open files, which linking an unnamed file into place needs.
bool procFdAvailable() {
  static const bool available = access("/proc/self/fd", X_OK) == 0;
  return available;
}

// A name in `directory` beginning with `prefix` that no entry has yet, linked to `fd`'s file
// (unnamed) or made as a new file (fd < 0, returned through *created). Returns the path, or an
// empty path with errno set.
std::filesystem::path newTemporaryName(const std::filesystem::path& directory,
                                       const std::string& prefix, int fd, int* created) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (std::size_t i = 0; i < kRandomLetters; ++i) {
      name += kLetters[random() % (sizeof(kLetters) - 1)];
    }
    std::filesystem::path path = directory / name;
    if (fd >= 0) {
      const std::string source = "/proc/self/fd/" + std::to_string(fd);
      if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return path;
      }
    } else {
      *created = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (*created >= 0) return path;
    }
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

// Removes `directory`'s named temporary files that begin with one of `prefixes` and that no
// live writer holds locked, in one pass over the directory.
void removeStaleTemporaries(const std::filesystem::path& directory,
                            const std::set<std::string>& prefixes) {
  if (prefixes.empty()) return;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() <= kRandomLetters ||
        !prefixes.contains(name.substr(0, name.size() - kRandomLetters))) {
      continue;
    }
    const int fd = openat(dirfd(listing), name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlinkat(dirfd(listing), name.c_str(), 0);
    }
    close(fd);
  }
  closedir(listing);
}

Status writeAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& target) {
  if (file_access::writeAll(fd, bytes.data(), bytes.size()) != 0) {
    return Status::error(describe(target, "write failed", errno));
  }
  return Status();
}

// Up to this many files are flushed one by one rather than with the whole file system: syncfs()
// also waits for every other program's writes, which costs a poster more than its own fsync()s,
// while a batch of many files gains by it (the figures: bench/README.md, "The converter against
// its peers").
constexpr std::size_t kMostFilesFlushedOneByOne = 32;

// Makes the files open as `files` (all on one file system) durable: an fsync() of each for a few
// (their writeback started together first, so that the journal commits of the first fsync()
// take the others' blocks along), one syncfs() for more where it works. Returns an error naming
// the first file that failed.
Status makeDurable(const std::vector<std::pair<int, const std::filesystem::path*>>& files) {
  if (files.empty()) return Status();
  if (files.size() > kMostFilesFlushedOneByOne && syncfs(files.front().first) == 0) {
    return Status();
  }
  if (files.size() > 1) {
    for (const auto& [fd, target] : files) sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  for (const auto& [fd, target] : files) {
    if (fsync(fd) != 0) return Status::error(describe(*target, "flush failed", errno));
  }
  return Status();
}

// Writes `bytes` to the FIFO or device at `target` (or to standard output), as it is.
Status writeStream(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                   bool standardOutput) {
  const int fd =
      standardOutput ? STDOUT_FILENO : open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  const std::filesystem::path shown = standardOutput ? "standard output" : target;
  if (fd < 0) return Status::error(describe(shown, "cannot open it", errno));
  Status status = writeAll(fd, bytes, shown);
  if (!standardOutput) close(fd);
  return status;
}

// Flushes `directory`'s entries to disk, as far as the file system allows.
void syncDirectory(const std::filesystem::path& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

Status FileBatch::stage(const std::filesystem::path& given, std::span<const std::uint8_t> bytes) {
  if (given == "-") return stageStream(given, bytes, true);
  std::filesystem::path path = given;
  struct stat link {};
  if (lstat(given.c_str(), &link) == 0) {
    struct stat info {};
    const bool followed = stat(given.c_str(), &info) == 0;
    if (S_ISLNK(link.st_mode) && !followed) {
      return Status::error("cannot write " + given.string() +
                           ": it is a symbolic link that leads to no file; refusing to replace "
                           "the link");
    }
    if (followed && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
      return stageStream(given, bytes, false);
    }
    if (S_ISLNK(link.st_mode)) {
      if (!S_ISREG(info.st_mode)) {
        return Status::error("cannot write " + given.string() +
                             ": it is a symbolic link to something other than a regular file; "
                             "refusing to replace the link");
      }
      char* resolved = realpath(given.c_str(), nullptr);
      if (resolved == nullptr)
        return Status::error(describe(given, "cannot follow the link", errno));
      path = resolved;
      free(resolved);  // NOLINT(cppcoreguidelines-no-malloc): realpath() allocates with malloc.
    } else if (followed && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
      return Status::error("cannot write " + given.string() +
                           ": it is neither a regular file, a FIFO nor a character device");
    }
  }
  if (path.filename().empty()) {
    return Status::error("cannot write " + path.string() + ": not a file name");
  }
  const std::filesystem::path directory = directoryOf(path);
  Staged file;
  file.target = path;
  if (mode_ == TemporaryFiles::kUnnamedWherePossible && procFdAvailable()) {
    // Created with mode 0666 less the umask, as any new file.
    file.fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (file.fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return Status::error(describe(path, "cannot create a temporary file", errno));
    }
    // Locked like a named one, for the moment it has a temporary name.
    if (file.fd >= 0) flock(file.fd, LOCK_EX);
  }
  if (file.fd < 0) {
    const std::string prefix = temporaryNamePrefix(path);
    removeStaleTemporaries(directory, {prefix});
    file.named = newTemporaryName(directory, prefix, -1, &file.fd);
    if (file.named.empty()) {
      return Status::error(describe(path, "cannot create a temporary file", errno));
    }
    // Marks the file as in use, so that other writers of the same target leave it alone.
    flock(file.fd, LOCK_EX);
    if (fchmod(file.fd, 0666 & ~processUmask()) != 0) {
      const int error = errno;
      staged_.push_back(std::move(file));
      return Status::error(describe(path, "cannot set permissions", error));
    }
  }
  staged_.push_back(std::move(file));
  return writeAll(staged_.back().fd, bytes, path);
}

Status FileBatch::place(Staged& file) {
  if (file.fd < 0) return writeStream(file.target, file.bytes, file.standardOutput);
  if (file.named.empty()) {
    const std::string source = "/proc/self/fd/" + std::to_string(file.fd);
    if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, file.target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return Status();
    }
    if (errno != EEXIST)
      return Status::error(describe(file.target, "cannot put it in place", errno));
    // The target exists: only rename() replaces it atomically, and rename() needs a name. A
    // writer killed between the two leaves that name behind, which the next commit of the same
    // target removes (see commitTogether()).
    file.named = newTemporaryName(directoryOf(file.target), temporaryNamePrefix(file.target),
                                  file.fd, nullptr);
    if (file.named.empty()) {
      return Status::error(describe(file.target, "cannot name the temporary file", errno));
    }
  }
  if (std::rename(file.named.c_str(), file.target.c_str()) != 0) {
    return Status::error(describe(file.target, "cannot replace it", errno));
  }
  file.named.clear();
  return Status();
}

Status FileBatch::placeAll() {
  for (const std::filesystem::path& path : removals_) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(path.c_str());
  }
  removals_.clear();
  for (std::size_t i = 0; i < staged_.size(); ++i) {
    Status placed = place(staged_[i]);
    if (!placed.ok()) {
      for (std::size_t done = 0; done < i; ++done) {
        if (staged_[done].fd >= 0) unlink(staged_[done].target.c_str());
      }
      // The files from i on are still temporary; discard() removes them.
      for (std::size_t done = 0; done < i; ++done) {
        if (staged_[done].fd >= 0) close(staged_[done].fd);
      }
      staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(i));
      discard();
      return placed;
    }
  }
  for (const Staged& file : staged_) {
    if (file.fd >= 0) close(file.fd);
  }
  staged_.clear();
  return Status();
}

Status FileBatch::commit() {
  FileBatch* self = this;
  return commitTogether(std::span(&self, 1)).front();
}

void FileBatch::discard() {
  for (const Staged& file : staged_) {
    if (!file.named.empty()) unlink(file.named.c_str());
    if (file.fd >= 0) close(file.fd);
  }
  staged_.clear();
  removals_.clear();
}

std::vector<Status> commitTogether(std::span<FileBatch* const> batches) {
  // Every temporary file, grouped by the file system it is on.
  std::map<dev_t, std::vector<std::pair<int, const std::filesystem::path*>>> byDevice;
  std::map<dev_t, std::vector<FileBatch*>> batchesOn;
  for (FileBatch* batch : batches) {
    for (const FileBatch::Staged& file : batch->staged_) {
      if (file.fd < 0) continue;
      struct stat info {};
      const dev_t device = fstat(file.fd, &info) == 0 ? info.st_dev : 0;
      byDevice[device].emplace_back(file.fd, &file.target);
      batchesOn[device].push_back(batch);
    }
  }
  for (const auto& [device, files] : byDevice) {
    if (Status durable = makeDurable(files); !durable.ok()) {
      for (FileBatch* batch : batchesOn[device]) batch->failed_ = durable;
    }
  }
  // Named temporary files that killed writers left of these targets (or of files to remove) go
  // first, one pass over each directory.
  std::map<std::filesystem::path, std::set<std::string>> leftovers;
  for (FileBatch* batch : batches) {
    for (const FileBatch::Staged& file : batch->staged_) {
      if (file.fd >= 0)
        leftovers[directoryOf(file.target)].insert(temporaryNamePrefix(file.target));
    }
    for (const std::filesystem::path& path : batch->removals_) {
      leftovers[directoryOf(path)].insert(temporaryNamePrefix(path));
    }
  }
  for (const auto& [directory, prefixes] : leftovers) removeStaleTemporaries(directory, prefixes);
  std::vector<Status> results;
  std::set<std::filesystem::path> directories;
  for (FileBatch* batch : batches) {
    Status status = std::exchange(batch->failed_, Status());
    std::vector<std::filesystem::path> placed;
    for (const FileBatch::Staged& file : batch->staged_) {
      if (file.fd >= 0) placed.push_back(directoryOf(file.target));
    }
    if (status.ok()) status = batch->placeAll();
    batch->discard();
    if (status.ok()) directories.insert(placed.begin(), placed.end());
    results.push_back(std::move(status));
  }
  // A renamed file is in place for good only once its directory is on disk too.
  for (const std::filesystem::path& directory : directories) syncDirectory(directory);
  return results;
}

}  // namespace vellum
