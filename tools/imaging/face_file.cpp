#include "face_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "formats/atomic_file.h"

namespace vellum {

Result<Face> readFaceFile(const std::filesystem::path& path) {
  const std::string context = "cannot read pixel file " + path.string();
  // Non-blocking, so that a FIFO does not hang the open; anything but a regular file is refused
  // before a byte is read, so a device such as /dev/zero is never read from either.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Status::error(context + ": " + std::strerror(errno));
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    close(fd);
    return Status::error(context + ": " + std::strerror(error));
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return Status::error(context + ": " +
                         (S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file"));
  }
  if (info.st_size != static_cast<off_t>(kFaceBytes)) {
    close(fd);
    return Status::error(context + ": expected " + std::to_string(kFaceBytes) + " bytes, found " +
                         std::to_string(info.st_size));
  }
  FaceBytes bytes;
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : 0;
      close(fd);
      return Status::error(context + ": " +
                           (error != 0 ? std::strerror(error) : "it shrank while being read"));
    }
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  return faceFromBytes(bytes);
}

Status writeFaceFile(std::span<const std::uint32_t, kFacePixels> face,
                     const std::filesystem::path& path) {
  const FaceBytes bytes = faceToBytes(face);
  return writeFileAtomically(path, bytes);
}

}  // namespace vellum
