#include "pixel_file.h"

#include "pixel_file_access.h"

namespace vellum {

using pixel_file_access::closeFile;
using pixel_file_access::openRegularFile;
using pixel_file_access::readFully;

PixelFile::PixelFile(const std::string& path) : buffer_(openRegularFile(path)), stream_(&buffer_) {
  if (!isOpen()) stream_.setstate(std::ios::failbit);
}

PixelFile::~PixelFile() {
  if (isOpen()) closeFile(buffer_.descriptor());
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
