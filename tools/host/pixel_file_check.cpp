/*
 * Opens a path once and asks the open descriptor, not the path, for its type, size and first
 * bytes, so that all three describe the same file. The result is a PixelFileLook, which
 * pictureRefusal() and sizeWarning() only put into words without touching the disk again. A look
 * with a problem keeps its default size and format, so both test the problem first. whyNotOpened()
 * takes a look of its own, because it is asked after some other call has failed.
 */
#include "pixel_file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "display_name.h"
#include "picture_signatures.h"
#include "vellum/face_size.h"

namespace vellum::hostapp {
namespace {

// Expects a mode that is not a regular file's. The last line catches any type the tests above it
// do not name.
std::string typeProblem(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(mode)) return "is a character device, not a regular file";
  if (S_ISBLK(mode)) return "is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

// The error comes in as a copy of errno, since the lstat() here may overwrite errno itself. open()
// follows links, so a dangling link and a missing file both give ENOENT; lstat() looks at the link
// itself and tells them apart.
std::string openProblem(const std::string& path, int error) {
  struct stat link {};
  if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    return "is a symbolic link to a file that does not exist";
  }
  if (error == ENOENT) return "does not exist";
  if (error == EACCES) return "cannot be read: permission denied";
  return std::string("cannot be opened: ") + std::strerror(error);
}

// "65,536" for 65536.
std::string withCommas(std::uint64_t number) {
  std::string digits = std::to_string(number);
  // Works from the right, so an insertion never moves a place still to be visited: 1234567 becomes
  // 1234,567 (at = 7), then 1,234,567 (at = 4), and stops at 1. With >= 3 in the condition, 123
  // would become ",123".
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

PixelFileLook lookAtPixelFile(const std::string& path) {
  PixelFileLook look;
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait for one. O_NOCTTY keeps a
  // terminal device from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    look.problem = openProblem(path, errno);
    return look;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    look.problem = std::string("cannot be examined: ") + std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    look.problem = typeProblem(status.st_mode);
  } else {
    look.size = static_cast<std::uint64_t>(status.st_size);
    std::vector<std::uint8_t> head(kSignatureBytes);
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so it is repeated until head is full or the
    // file ends. An interrupted read is tried again; another error ends the loop as the end of the
    // file does, and the bytes read so far are judged.
    while (got < head.size()) {
      const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // Cuts off the unread zeros, which would otherwise be judged as content of a short file.
    head.resize(got);
    look.format = recognisedFormat(head, look.size);
  }
  ::close(fd);
  return look;
}

std::optional<std::string> pictureRefusal(const std::string& path, const PixelFileLook& look) {
  if (!look.problem.empty() || !look.format) return std::nullopt;
  const std::string name = displayName(path);
  // Compares with the exact words recognisedFormat() returns; if they change there, JSON files
  // would get the advice for pictures below.
  if (*look.format == "JSON text") {
    return name +
           " is JSON text, not a pixel file: a poster's manifest is added with add --poster " +
           name + " (give --raw to store its bytes anyway)";
  }
  return name + " is " + *look.format + ", not a pixel file: make one with vellum-convert " + name +
         " OUT.bin and add that (give --raw to store its bytes anyway)";
}

std::optional<std::string> sizeWarning(const std::string& path, const PixelFileLook& look) {
  if (!look.problem.empty() || look.size == kFaceBytes) return std::nullopt;
  const std::string name = displayName(path);
  const std::string size =
      name + " is " + withCommas(look.size) + " bytes, not " + withCommas(kFaceBytes) + ": ";
  if (look.size > kFaceBytes) {
    return "warning: " + size + "only its first " + withCommas(kFaceBytes) +
           " bytes make the face, the rest is ignored";
  }
  // A pixel is four bytes: a file of 10 bytes fills 10 / 4 = 2 whole pixels, and the 2 bytes left
  // over are part of the third.
  const std::uint64_t wholePixels = look.size / 4;
  std::string filled = look.size == 0 ? std::string("the face takes nothing from it")
                                      : "it fills the face's first " + withCommas(wholePixels) +
                                            " of " + withCommas(kFacePixels) + " pixels" +
                                            (look.size % 4 != 0 ? " and part of the next" : "");
  return "warning: " + size + filled + "; the rest of the face is left as the map record had it";
}

std::string whyNotOpened(const std::string& path) {
  PixelFileLook look = lookAtPixelFile(path);
  const std::string name = displayName(path);
  if (!look.problem.empty()) return name + " " + look.problem;
  return name + " did not open (it opens now: it may have been changed meanwhile)";
}

}  // namespace vellum::hostapp
