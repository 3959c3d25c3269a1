/*
 * Writes files by way of temporary files in the target's own directory, so that the last step is
 * only a link or a rename. stage() opens a temporary file, writes and flushes it, and keeps its
 * descriptor in staged_; commit() then runs place() on the entries in order and closes them.
 * discard() drops whatever is still staged, after a failed commit() or on destruction, so an entry
 * must be in staged_ before anything that can fail is done to it.
 */
#include "atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace vellum {
namespace {

// removeStaleTemporaries() recognises leftovers by this length too, so after a change it passes
// over files left under the old one.
constexpr std::size_t kRandomLetters = 6;
constexpr const char* kTemporaryMark = ".tmp-";

std::string describe(const std::filesystem::path& path, const std::string& what, int error) {
  return "cannot write " + path.string() + ": " + what + ": " + std::strerror(error);
}

// The process's file mode creation mask, read once (reading it means setting it briefly).
mode_t processUmask() {
  // While the mask is swapped, 0077 makes a file that another thread creates too private rather
  // than too open.
  static const mode_t mask = [] {
    const mode_t current = umask(0077);
    umask(current);
    return current;
  }();
  return mask;
}

std::filesystem::path directoryOf(const std::filesystem::path& target) {
  std::filesystem::path directory = target.parent_path();
  // A bare file name has an empty parent path, which open() and opendir() would refuse.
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
  // One generator for each thread, so concurrent writers share no state that would need a lock.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (std::size_t i = 0; i < kRandomLetters; ++i) {
      name += kLetters[random() % (sizeof(kLetters) - 1)];
    }
    const std::filesystem::path path = directory / name;
    if (fd >= 0) {
      const std::string source = "/proc/self/fd/" + std::to_string(fd);
      // AT_SYMLINK_FOLLOW makes the link lead to the open file; without it linkat() would take the
      // /proc entry itself, a symbolic link.
      if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return path;
      }
    } else {
      *created = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (*created >= 0) return path;
    }
    // Only a name already taken is worth another try; any other error goes to the caller with
    // errno untouched.
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

// Removes `directory`'s named temporary files that begin with `prefix` and that no live writer
// holds locked.
void removeStaleTemporaries(const std::filesystem::path& directory, const std::string& prefix) {
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    // The exact length keeps out longer names that merely share the prefix: for target "a" the
    // prefix ".a.tmp-" has 7 characters, so only names of 13 pass.
    if (name.size() != prefix.size() + kRandomLetters || !name.starts_with(prefix)) continue;
    // O_NONBLOCK keeps a FIFO of a matching name from blocking the open, and O_NOFOLLOW refuses a
    // symbolic link.
    const int fd = openat(dirfd(listing), name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    // The kernel drops a flock() when its holder dies, so getting the lock tells a leftover from a
    // file in use. Locks belong to the open file, so this also spares files staged by this same
    // process.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlinkat(dirfd(listing), name.c_str(), 0);
    }
    close(fd);
  }
  closedir(listing);
}

Status writeAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& target) {
  const std::uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // write() may take fewer bytes than asked, so data and left advance by what it took; an
    // interrupted call is simply repeated.
    const ssize_t written = write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Status::error(describe(target, "write failed", errno));
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  // Flushing here, before commit() gives the file its final name, keeps that name from pointing at
  // content not yet on disk.
  if (fsync(fd) != 0) return Status::error(describe(target, "flush failed", errno));
  return Status();
}

// 64-bit FNV-1a of `text`, in hex.
std::string hashName(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

}  // namespace

std::string temporaryNamePrefix(const std::filesystem::path& target) {
  const std::string name = target.filename().string();
  // The sum is the full length of the temporary name. With a NAME_MAX of 255, a name of 243 bytes
  // just fits (1 + 243 + 5 + 6 = 255), and one of 244 is replaced by its 16 hex digits.
  const std::size_t length = 1 + name.size() + std::strlen(kTemporaryMark) + kRandomLetters;
  std::string prefix(1, '.');
  prefix.append(length <= NAME_MAX ? name : hashName(name));
  prefix.append(kTemporaryMark);
  return prefix;
}

Status writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  FileBatch batch;
  Status status = batch.stage(path, bytes);
  if (!status.ok()) return status;
  return batch.commit();
}

FileBatch::FileBatch(TemporaryFiles mode) : mode_(mode) {}

FileBatch::~FileBatch() { discard(); }

Status FileBatch::stage(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  if (path.filename().empty()) {
    return Status::error("cannot write " + path.string() + ": not a file name");
  }
  const std::filesystem::path directory = directoryOf(path);
  Staged file;
  file.target = path;
  if (mode_ == TemporaryFiles::kUnnamedWherePossible && procFdAvailable()) {
    // Created with mode 0666 less the umask, as any new file.
    file.fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // These three errors mean that O_TMPFILE is not supported here, so the named way below is
    // tried; any other error is final.
    if (file.fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return Status::error(describe(path, "cannot create a temporary file", errno));
    }
  }
  if (file.fd < 0) {
    const std::string prefix = temporaryNamePrefix(path);
    removeStaleTemporaries(directory, prefix);
    file.named = newTemporaryName(directory, prefix, -1, &file.fd);
    if (file.named.empty()) {
      return Status::error(describe(path, "cannot create a temporary file", errno));
    }
    // Marks the file as in use, so that other writers of the same target leave it alone.
    flock(file.fd, LOCK_EX);
    // fchmod() ignores the umask, so it is taken off by hand: a mask of 022 gives 0644.
    if (fchmod(file.fd, 0666 & ~processUmask()) != 0) {
      const int error = errno;
      // The entry is kept even now so that discard() removes the file; errno is saved first
      // because the push may change it.
      staged_.push_back(std::move(file));
      return Status::error(describe(path, "cannot set permissions", error));
    }
  }
  staged_.push_back(std::move(file));
  return writeAll(staged_.back().fd, bytes, path);
}

Status FileBatch::place(Staged& file) {
  if (file.named.empty()) {
    const std::string source = "/proc/self/fd/" + std::to_string(file.fd);
    // linkat() never replaces an existing entry, so EEXIST is the sign to take the rename() way.
    if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, file.target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return Status();
    }
    if (errno != EEXIST)
      return Status::error(describe(file.target, "cannot put it in place", errno));
    // The target exists: only rename() replaces it atomically, and rename() needs a name.
    file.named = newTemporaryName(directoryOf(file.target), temporaryNamePrefix(file.target),
                                  file.fd, nullptr);
    if (file.named.empty()) {
      return Status::error(describe(file.target, "cannot name the temporary file", errno));
    }
  }
  if (std::rename(file.named.c_str(), file.target.c_str()) != 0) {
    return Status::error(describe(file.target, "cannot replace it", errno));
  }
  // The temporary name no longer exists, and clearing it keeps discard() from unlinking it.
  file.named.clear();
  return Status();
}

Status FileBatch::commit() {
  for (std::size_t i = 0; i < staged_.size(); ++i) {
    Status placed = place(staged_[i]);
    if (!placed.ok()) {
      for (std::size_t done = 0; done < i; ++done) unlink(staged_[done].target.c_str());
      // The files from i on are still temporary; discard() removes them.
      for (std::size_t done = 0; done < i; ++done) close(staged_[done].fd);
      // The first i descriptors are closed already; left in the list, discard() would close them a
      // second time.
      staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(i));
      discard();
      return placed;
    }
  }
  for (const Staged& file : staged_) close(file.fd);
  staged_.clear();
  return Status();
}

void FileBatch::discard() {
  for (const Staged& file : staged_) {
    if (!file.named.empty()) unlink(file.named.c_str());
    if (file.fd >= 0) close(file.fd);
  }
  staged_.clear();
}

}  // namespace vellum
