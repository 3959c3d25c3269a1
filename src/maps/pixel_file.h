#pragma once

#include <cstdint>
#include <istream>
#include <streambuf>
#include <string>

namespace vellum {

// A pixel file opened for reading: read-only, binary, sharing the file with other readers and
// writers. Only regular files (after following links) open, as a plain open would open them (a
// file under another process's write lease opens once the lease is given up); a directory,
// FIFO, socket or device is never opened for reading, so a process waiting on its other side
// stays waiting. Works also where /proc is not mounted (a chroot, a small container). The file
// is closed when the object goes.
class PixelFile {
 public:
  // Opens path, used as the byte string it is. A path holding a NUL byte names no file.
  explicit PixelFile(const std::string& path);
  ~PixelFile();
  PixelFile(const PixelFile&) = delete;
  PixelFile& operator=(const PixelFile&) = delete;

  // False when the file did not open.
  [[nodiscard]] bool isOpen() const { return buffer_.descriptor() != -1; }

  // The file's content, from its first byte. Only for an open file.
  std::istream& stream() { return stream_; }

 private:
  // Unbuffered reads from an open file (file_access.h's descriptor, -1 for none): a bulk read
  // goes straight into the caller's memory.
  class DescriptorBuffer : public std::streambuf {
   public:
    explicit DescriptorBuffer(int descriptor) : descriptor_(descriptor) {}
    [[nodiscard]] int descriptor() const { return descriptor_; }

   protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* destination, std::streamsize count) override;

   private:
    int descriptor_;
    char lastByte_ = 0;
  };

  DescriptorBuffer buffer_;
  std::istream stream_;
};

}  // namespace vellum
