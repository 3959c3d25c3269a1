#include "pixel_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vellum {
namespace {

// A descriptor for path when it names a regular file, otherwise -1. The type is checked on a
// descriptor that opens nothing for reading (O_PATH), so a FIFO or device is never opened and
// its other side never notices; only a regular file is then opened for reading, through the
// descriptor (the same file, even if path changed meanwhile), exactly as a plain open would.
int openRegularFile(const std::string& path) {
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
  }
  ::close(located);
  return descriptor;
}

// Reads until count bytes arrived, the file ended or a read failed; returns the bytes read.
std::streamsize readFully(int descriptor, char* destination, std::streamsize count) {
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

PixelFile::PixelFile(const std::string& path) : buffer_(openRegularFile(path)), stream_(&buffer_) {
  if (!isOpen()) stream_.setstate(std::ios::failbit);
}

PixelFile::~PixelFile() {
  if (isOpen()) ::close(buffer_.descriptor());
}

PixelFile::DescriptorBuffer::int_type PixelFile::DescriptorBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (readFully(descriptor_, &lastByte_, 1) != 1) return traits_type::eof();
  setg(&lastByte_, &lastByte_, &lastByte_ + 1);
  return traits_type::to_int_type(lastByte_);
}

std::streamsize PixelFile::DescriptorBuffer::xsgetn(char* destination, std::streamsize count) {
  std::streamsize buffered = 0;
  if (gptr() < egptr() && count > 0) {
    destination[0] = *gptr();
    gbump(1);
    buffered = 1;
  }
  return buffered + readFully(descriptor_, destination + buffered, count - buffered);
}

}  // namespace vellum
