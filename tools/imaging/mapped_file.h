// Reading a file's bytes in place through a read-only memory map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vellum {

// A file's whole content mapped read-only, unmapped on destruction. If the file shrinks while it
// is mapped (another program truncates it), reading past its new end raises SIGBUS; read the
// bytes only inside readMappedSafely(). Movable, not copyable.
class MappedFile {
 public:
  // Maps `size` bytes (positive) of the open file `fd`; nullopt when the kernel refuses. The
  // caller keeps ownership of `fd`, which may be closed once this returns.
  static std::optional<MappedFile> map(int fd, std::size_t size);

  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Runs `read(context)`, which reads a MappedFile's bytes, and returns true; or returns false as
// soon as such a read hits a part of the file that is gone (SIGBUS), abandoning `read` where it
// was. `read` must therefore hold nothing that needs cleaning up (no objects with destructors, no
// locks); memory it had allocated on the way is lost, and whatever it was filling is left part
// written. Safe to call from several threads at once; not reentrant on one thread. A SIGBUS
// outside such a call still ends the process as it would without this.
bool readMappedSafely(void (*read)(void* context), void* context);

}  // namespace vellum
