#include "capped_file.h"

#include <algorithm>
#include <cerrno>

#include "file_access.h"

namespace vellum {
namespace {

// Closes a descriptor when it goes.
struct Descriptor {
  int value;
  ~Descriptor() {
    if (value >= 0) file_access::closeFile(value);
  }
};

CappedFile failed(CappedFileError error) {
  CappedFile file;
  file.error = error;
  return file;
}

// Reads from `fd` into `bytes` from `filled` until the end of the file, or until `bytes` is
// full when `stopWhenFull`, growing it otherwise; keeps at most `cap` + 1 bytes. Returns the
// errno of a failed read, 0 when it stopped without one.
int readInto(int fd, std::string& bytes, std::uint64_t cap, bool stopWhenFull) {
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (stopWhenFull || bytes.size() > cap) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() + 4096, cap + 1)));
    }
    const std::int64_t got =
        file_access::readSome(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) return errno;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return 0;
}

}  // namespace

CappedFile readCappedFile(const std::filesystem::path& path, std::uint64_t cap, CappedRead rule) {
  // Non-blocking, so that a FIFO does not hang the open; anything but a regular file is refused
  // before a byte is read, so a device such as /dev/zero is never read from either.
  const Descriptor fd{file_access::openForReading(path)};
  if (fd.value < 0) return failed({.fault = CappedFileFault::kOpen, .error = errno});
  file_access::FileStatus info;
  if (file_access::statusOf(fd.value, &info) != 0) {
    return failed({.fault = CappedFileFault::kStat, .error = errno});
  }
  if (info.type != file_access::FileType::kRegular) {
    return failed({.fault = CappedFileFault::kNotRegular,
                   .isDirectory = info.type == file_access::FileType::kDirectory});
  }
  const std::uint64_t sizeSeen = info.size;
  if (sizeSeen > cap) return failed({.fault = CappedFileFault::kTooLarge, .size = sizeSeen});
  CappedFile file;
  file.sizeSeen = sizeSeen;
  file.bytes.resize(static_cast<std::size_t>(sizeSeen));
  if (const int error = readInto(fd.value, file.bytes, cap, rule == CappedRead::kSizeSeen);
      error != 0) {
    return failed({.fault = CappedFileFault::kRead, .error = error});
  }
  if (file.bytes.size() > cap) {
    return failed({.fault = CappedFileFault::kTooLarge, .size = file.bytes.size()});
  }
  return file;
}

}  // namespace vellum
