// POSIX: the calls of file_access.h, each a thin wrapper over its namesake.
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "file_access.h"

namespace file_access {
namespace {

FileType typeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  if (S_ISLNK(mode)) return FileType::kSymbolicLink;
  if (S_ISFIFO(mode)) return FileType::kFifo;
  if (S_ISCHR(mode)) return FileType::kCharacterDevice;
  if (S_ISBLK(mode)) return FileType::kBlockDevice;
  if (S_ISSOCK(mode)) return FileType::kSocket;
  return FileType::kOther;
}

void fill(const struct stat& information, FileStatus* status) {
  status->type = typeOf(information.st_mode);
  status->size = static_cast<std::uint64_t>(information.st_size);
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int openRetried(const char* path, int flags) {
  for (;;) {
    const int descriptor = ::open(path, flags);
    if (descriptor >= 0 || errno != EINTR) return descriptor;
  }
}

// Without /proc: opens path without blocking (a FIFO's other side is not waited for), keeps the
// descriptor only when it is the regular file located already, then makes reads blocking. A file
// under another process's write lease answers EWOULDBLOCK until the lease is given up (the
// kernel breaks it at the latest after /proc/sys/fs/lease-break-time), so the open is retried
// until then, as a plain open would wait. Between the look at the path and the open, the path
// could be replaced by a FIFO, whose writer this open would then meet; /proc, where it is
// mounted, closes that gap. -1 with errno set when it does not open as that file.
int openWithoutProc(const char* path, const struct stat& located) {
  using namespace std::chrono_literals;
  constexpr auto kLongestLeaseWait = 300s;
  const auto deadline = std::chrono::steady_clock::now() + kLongestLeaseWait;
  int descriptor = -1;
  for (auto pause = 1ms;; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
    descriptor = openRetried(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor >= 0) break;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(pause);
  }
  struct stat opened {};
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) || !sameFile(opened, located) ||
      flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(descriptor);
    errno = ENOENT;  // what path named when it was looked at is gone
    return -1;
  }
  return descriptor;
}

}  // namespace

int openForReading(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// The type is told on a descriptor that opens nothing for reading (O_PATH), and only a regular
// file is then opened for reading, through that descriptor (the same file, even if path changed
// meanwhile). Where /proc is not mounted, openWithoutProc opens it by its path instead.
RegularFile openRegularFile(const std::filesystem::path& path) {
  RegularFile file;
  if (path.native().find('\0') != std::string::npos) {
    file.refusal = OpenRefusal::kDidNotOpen;
    file.error = EINVAL;
    return file;
  }
  const int located = openRetried(path.c_str(), O_PATH | O_CLOEXEC);
  if (located < 0) {
    file.refusal = OpenRefusal::kDidNotOpen;
    file.error = errno;
    return file;
  }
  struct stat information {};
  if (::fstat(located, &information) != 0) {
    file.refusal = OpenRefusal::kNotExamined;
    file.error = errno;
  } else if (fill(information, &file.status); file.status.type != FileType::kRegular) {
    file.refusal = OpenRefusal::kNotRegular;
  } else {
    std::array<char, 32> throughDescriptor{};
    std::snprintf(throughDescriptor.data(), throughDescriptor.size(), "/proc/self/fd/%d", located);
    file.descriptor = openRetried(throughDescriptor.data(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (file.descriptor < 0 && errno == ENOENT) {
      file.descriptor = openWithoutProc(path.c_str(), information);
    }
    if (file.descriptor < 0) {
      file.refusal = OpenRefusal::kDidNotOpen;
      file.error = errno;
    }
  }
  ::close(located);
  return file;
}

int openForWriting(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

int createNew(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

int createTemporary(std::string* nameTemplate) {
  return ::mkostemp(nameTemplate->data(), O_CLOEXEC);
}

int createUnnamed(const std::filesystem::path& folder) {
  return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

int nameUnnamed(int descriptor, std::string* nameTemplate) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local std::mt19937 random{std::random_device{}()};
  if (nameTemplate->size() < 6 ||
      nameTemplate->compare(nameTemplate->size() - 6, 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  // linkat through /proc names a file that has none without the privilege AT_EMPTY_PATH needs;
  // like every link, it fails with EEXIST when anything lies at the new name.
  const std::string source = "/proc/self/fd/" + std::to_string(descriptor);
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = nameTemplate->size() - 6; i < nameTemplate->size(); ++i) {
      (*nameTemplate)[i] = kLetters[random() % (sizeof kLetters - 1)];
    }
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, nameTemplate->c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
      return 0;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

int makeTemporaryFolder(std::string* nameTemplate) {
  return ::mkdtemp(nameTemplate->data()) != nullptr ? 0 : -1;
}

int closeFile(int descriptor) { return ::close(descriptor); }

int statusOf(int descriptor, FileStatus* status) {
  struct stat information {};
  if (::fstat(descriptor, &information) != 0) return -1;
  fill(information, status);
  return 0;
}

int statusOfPath(const std::filesystem::path& path, bool followLinks, FileStatus* status) {
  struct stat information {};
  const int result =
      followLinks ? ::stat(path.c_str(), &information) : ::lstat(path.c_str(), &information);
  if (result != 0) return -1;
  fill(information, status);
  return 0;
}

std::int64_t readSome(int descriptor, void* destination, std::size_t count) {
  for (;;) {
    const ssize_t got = ::read(descriptor, destination, count);
    if (got >= 0 || errno != EINTR) return got;
  }
}

std::int64_t readAt(int descriptor, void* destination, std::size_t count, std::uint64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(descriptor, destination, count, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

std::int64_t writeSome(int descriptor, const void* source, std::size_t count) {
  for (;;) {
    const ssize_t written = ::write(descriptor, source, count);
    if (written >= 0 || errno != EINTR) return written;
  }
}

int syncFile(int descriptor) { return ::fsync(descriptor); }

int syncFolder(const std::filesystem::path& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return -1;
  const int synced = ::fsync(descriptor);
  const int error = errno;
  ::close(descriptor);
  errno = error;
  return synced;
}

int replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str());
}

int removeFile(const std::filesystem::path& path) { return ::unlink(path.c_str()); }

int exchangeFolders(const std::filesystem::path& a, const std::filesystem::path& b) {
  return static_cast<int>(
      ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE));
}

int makeOwnerOnlyFolder(const std::filesystem::path& path) {
  return ::mkdir(path.c_str(), S_IRWXU);
}

bool isOwnerOnly(const std::filesystem::path& folder) {
  struct stat status {};
  return ::stat(folder.c_str(), &status) == 0 && (status.st_mode & 07777) == S_IRWXU;
}

int makeOwnerOnly(const std::filesystem::path& folder) { return ::chmod(folder.c_str(), S_IRWXU); }

bool onReadOnlyFileSystem(const std::filesystem::path& path) {
  struct statvfs status {};
  return ::statvfs(path.c_str(), &status) == 0 && (status.f_flag & ST_RDONLY) != 0;
}

int openFolder(const std::filesystem::path& folder) {
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int lockWithoutWaiting(int descriptor) {
  for (;;) {
    const int locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    if (locked == 0 || errno != EINTR) return locked;
  }
}

namespace {

// The name of the user uid, or its number.
std::string userName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

}  // namespace

std::optional<OtherOwner> otherOwnerOf(const std::filesystem::path& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || status.st_uid == ::geteuid()) return std::nullopt;
  return OtherOwner{userName(status.st_uid), userName(::geteuid())};
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> identityOf(
    const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>(status.st_dev, status.st_ino);
}

bool lockedByAnotherProcess(const std::filesystem::path& lockFile) {
  const int descriptor = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (descriptor < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const bool held = ::fcntl(descriptor, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  ::close(descriptor);
  return held;
}

namespace {

// The holder of an fcntl() lock on the file opened as descriptor, or 0.
long fcntlLockHolder(int descriptor) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(descriptor, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return 0;
  return lock.l_pid > 0 ? static_cast<long>(lock.l_pid) : 0;
}

// The holder of a lock that /proc/locks lists on the file of the given identity, or 0. Its lines
// read "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF", the device's numbers in hex; a process
// waiting for a lock has "->" before the kind, and an open file description's lock the pid -1.
long listedLockHolder(const struct stat& identity) {
  std::ifstream locks("/proc/locks");
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", ::major(identity.st_dev),
                ::minor(identity.st_dev), static_cast<unsigned long long>(identity.st_ino));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, file;
    long pid = 0;
    if (!(fields >> number >> kind) || kind == "->") continue;
    if (fields >> mode >> access >> pid >> file && file == wanted && pid > 0) return pid;
  }
  return 0;
}

// The command name of process pid, or empty.
std::string programOf(long pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

std::optional<LockHolder> lockHolder(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (descriptor < 0) return std::nullopt;
  struct stat identity {};
  long pid = fcntlLockHolder(descriptor);
  if (pid == 0 && ::fstat(descriptor, &identity) == 0) pid = listedLockHolder(identity);
  ::close(descriptor);
  if (pid == 0) return std::nullopt;
  return LockHolder{pid, programOf(pid)};
}

}  // namespace file_access
