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
  // Anything but a regular file is refused before it is opened for reading, so a FIFO does not
  // hang the open and a device such as /dev/zero is never read from.
  const file_access::RegularFile opened = file_access::openRegularFile(path);
  const Descriptor fd{opened.descriptor};
  switch (opened.refusal) {
    case file_access::OpenRefusal::kNone:
      break;
    case file_access::OpenRefusal::kDidNotOpen:
      return failed({.fault = CappedFileFault::kOpen, .error = opened.error});
    case file_access::OpenRefusal::kNotExamined:
      return failed({.fault = CappedFileFault::kStat, .error = opened.error});
    case file_access::OpenRefusal::kNotRegular:
      return failed({.fault = CappedFileFault::kNotRegular,
                     .isDirectory = opened.status.type == file_access::FileType::kDirectory});
  }
  const std::uint64_t sizeSeen = opened.status.size;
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
