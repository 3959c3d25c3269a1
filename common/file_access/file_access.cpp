// The loops of file_access.h that are the same on every platform, over each platform's single
// calls.
#include <cerrno>

#include "file_access.h"

namespace file_access {

std::size_t readUpTo(int descriptor, void* destination, std::size_t count) {
  std::size_t total = 0;
  // A count of 0 skips the loop, so an error left by an earlier call must be cleared here.
  errno = 0;
  while (total < count) {
    const std::int64_t got =
        readSome(descriptor, static_cast<char*>(destination) + total, count - total);
    if (got <= 0) {
      // readSome may have retried after a signal and left EINTR behind, which would make the end
      // of the file look like a failure.
      if (got == 0) errno = 0;
      break;
    }
    total += static_cast<std::size_t>(got);
  }
  return total;
}

std::size_t readUpToAt(int descriptor, void* destination, std::size_t count, std::uint64_t offset) {
  std::size_t total = 0;
  errno = 0;
  while (total < count) {
    // Each read names its own position: with count 10 and offset 100, after 6 bytes the next asks
    // for 4 at 106.
    const std::int64_t got =
        readAt(descriptor, static_cast<char*>(destination) + total, count - total, offset + total);
    if (got <= 0) {
      if (got == 0) errno = 0;
      break;
    }
    total += static_cast<std::size_t>(got);
  }
  return total;
}

// On failure, earlier chunks stay written and their number is not reported.
int writeAll(int descriptor, const void* source, std::size_t count) {
  const char* bytes = static_cast<const char*>(source);
  while (count > 0) {
    const std::int64_t written = writeSome(descriptor, bytes, count);
    if (written <= 0) {
      // A write of 0 bytes sets no errno, so callers would otherwise see a stale one.
      if (written == 0) errno = EIO;
      return -1;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace file_access
