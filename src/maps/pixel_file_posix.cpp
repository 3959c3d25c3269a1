// POSIX: PixelFile's file opened without meeting a FIFO's other side, and read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "pixel_file_access.h"

namespace vellum::pixel_file_access {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Without /proc: opens path without blocking (a FIFO's other side is not waited for), keeps the
// descriptor only when it is the regular file located already, then makes reads blocking. A file
// under another process's write lease answers EWOULDBLOCK until the lease is given up (the
// kernel breaks it at the latest after /proc/sys/fs/lease-break-time), so the open is retried
// until then, as a plain open would wait. Between the look at the path and the open, the path
// could be replaced by a FIFO, whose writer this open would then meet; /proc, where it is
// mounted, closes that gap.
int openWithoutProc(const std::string& path, const struct stat& located) {
  using namespace std::chrono_literals;
  constexpr auto kLongestLeaseWait = 300s;
  auto deadline = std::chrono::steady_clock::now() + kLongestLeaseWait;
  int descriptor = -1;
  for (auto pause = 1ms;; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
    descriptor = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor >= 0 || errno == EINTR) {
      if (descriptor >= 0) break;
      continue;
    }
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(pause);
  }
  struct stat opened {};
  int flags = ::fcntl(descriptor, F_GETFL);
  if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) || !sameFile(opened, located) ||
      flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

// A descriptor for path when it names a regular file, otherwise -1, as PixelFile promises: the
// type is checked on a descriptor that opens nothing for reading (O_PATH), and only a regular
// file is then opened for reading, through that descriptor (the same file, even if path changed
// meanwhile). Where /proc is not mounted, openWithoutProc opens it by its path instead.
int openDescriptor(const std::string& path) {
  if (path.find('\0') != std::string::npos) return -1;
  int located = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (located < 0) return -1;
  struct stat status {};
  int descriptor = -1;
  if (::fstat(located, &status) == 0 && S_ISREG(status.st_mode)) {
    std::array<char, 32> throughDescriptor{};
    std::snprintf(throughDescriptor.data(), throughDescriptor.size(), "/proc/self/fd/%d", located);
    do {
      descriptor = ::open(throughDescriptor.data(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0 && errno == ENOENT) descriptor = openWithoutProc(path, status);
  }
  ::close(located);
  return descriptor;
}

// Reads until count bytes arrived, the file ended or a read failed; returns the bytes read.
std::streamsize readDescriptor(int descriptor, char* destination, std::streamsize count) {
  std::streamsize total = 0;
  while (total < count) {
    ssize_t got = ::read(descriptor, destination + total, static_cast<std::size_t>(count - total));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += got;
  }
  return total;
}

}  // namespace

FileHandle openRegularFile(const std::string& path) { return openDescriptor(path); }

std::streamsize readFully(FileHandle file, char* destination, std::streamsize count) {
  return readDescriptor(static_cast<int>(file), destination, count);
}

void closeFile(FileHandle file) { ::close(static_cast<int>(file)); }

}  // namespace vellum::pixel_file_access
