#include "pixel_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vellum {
namespace {

// A descriptor for path when it names a regular file, otherwise -1. O_NONBLOCK keeps a FIFO
// from blocking the open; it changes nothing for the regular files that are kept.
int openRegularFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) return -1;
  int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return -1;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return -1;
  }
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
