/*
 * Opens the named file once, at construction, and serves it as an istream over a get area of one
 * byte. Single-character reads refill that byte through underflow, while bulk reads go from the
 * descriptor into the caller's memory. The buffer holds the descriptor, -1 for none, and the
 * destructor closes it.
 */
#include "pixel_file.h"

#include "file_access.h"
#include "pixel_file_access.h"

namespace vellum {
namespace {

int openPixelFile(const std::string& path) {
  const std::filesystem::path named = pixel_file_access::pathOf(path);
  if (named.empty()) return -1;
  return file_access::openRegularFile(named).descriptor;
}

std::streamsize readFully(int descriptor, char* destination, std::streamsize count) {
  return static_cast<std::streamsize>(
      file_access::readUpTo(descriptor, destination, static_cast<std::size_t>(count)));
}

}  // namespace

PixelFile::PixelFile(const std::string& path) : buffer_(openPixelFile(path)), stream_(&buffer_) {
  // With failbit set, reads on a file that did not open fail before they reach descriptor -1.
  if (!isOpen()) stream_.setstate(std::ios::failbit);
}

PixelFile::~PixelFile() {
  if (isOpen()) file_access::closeFile(buffer_.descriptor());
}

PixelFile::DescriptorBuffer::int_type PixelFile::DescriptorBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (readFully(descriptor_, &lastByte_, 1) != 1) return traits_type::eof();
  setg(&lastByte_, &lastByte_, &lastByte_ + 1);
  return traits_type::to_int_type(lastByte_);
}

// A byte left by a peek goes out first: a read of 65,536 then takes 1 from the get area and asks
// the file for 65,535.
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
