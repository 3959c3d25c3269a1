/*
 * Decides what an output name stands for and writes to the targets that are streams. resolveOutput
 * sorts the name into a kind and a path without opening it; the caller then replaces the file
 * itself or passes the target to writeStream.
 */
#include "output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "display_name.h"
#include "run_signals.h"

namespace vellum::hostapp {
namespace {

// Regular files are ruled out before this is called. The FIFO and character device texts serve
// only links, as direct ones are accepted as streams.
std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  return "not a regular file";
}

}  // namespace

Result<OutputTarget> resolveOutput(const std::string& name) {
  // Compared before the file system is asked; a file really called "-" can still be given as
  // "./-".
  if (name == "-") return OutputTarget{OutputTarget::Kind::kStandardOutput, {}};
  const std::string shown = displayName(name);
  struct stat link {};
  // lstat looks at the link itself, where stat would hide that name is one.
  if (::lstat(name.c_str(), &link) != 0) {
    // A missing parent folder also gives ENOENT, so that error shows up only when the file is
    // written.
    if (errno == ENOENT) return OutputTarget{OutputTarget::Kind::kReplaceFile, name};
    return Status::error("cannot write " + shown + ": " + std::strerror(errno));
  }
  if (S_ISREG(link.st_mode)) return OutputTarget{OutputTarget::Kind::kReplaceFile, name};
  if (S_ISFIFO(link.st_mode) || S_ISCHR(link.st_mode)) {
    return OutputTarget{OutputTarget::Kind::kStream, name};
  }
  if (!S_ISLNK(link.st_mode)) {
    return Status::error("cannot write " + shown + ": it is " + kindOf(link.st_mode) +
                         ", which is never replaced");
  }
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(name, error);
  struct stat followed {};
  if (error || ::stat(real.c_str(), &followed) != 0) {
    return Status::error("cannot write " + shown +
                         ": it is a symbolic link to nothing that exists; links are followed, "
                         "never replaced");
  }
  if (!S_ISREG(followed.st_mode)) {
    return Status::error("cannot write " + shown + ": it is a symbolic link to " +
                         kindOf(followed.st_mode) +
                         "; a link is followed only to a regular file (give - for standard "
                         "output, or the FIFO or device itself)");
  }
  // The resolved path, not name, is handed on, so the replacement lands on the link's destination
  // and the link survives.
  return OutputTarget{OutputTarget::Kind::kReplaceFile, real};
}

Status writeStream(const OutputTarget& target, const std::string& name,
                   std::span<const std::uint8_t> bytes, std::ostream& out) {
  if (target.kind == OutputTarget::Kind::kStandardOutput) {
    // Streams report no error code, so errno is cleared to make a nonzero value afterwards belong
    // to this write.
    errno = 0;
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (out) return Status();
    const int error = errno;
    return Status::error(std::string("cannot write to standard output: ") +
                         (error != 0 ? std::strerror(error) : "the write failed"));
  }
  const std::string context = "cannot write " + displayName(name) + ": ";
  int fd = -1;
  {
    // Limited to the open, which can block until a FIFO has a reader; the window closes before any
    // byte is written.
    const IdleWindow waitingForReader;
    // Without O_CREAT, a target that has vanished since it was resolved is an error, not a new
    // regular file.
    fd = ::open(target.file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  if (fd < 0) return Status::error(context + std::strerror(errno));
  std::size_t written = 0;
  Status status;
  while (written < bytes.size()) {
    // A write may take only part: if 4096 of 10000 bytes go, the next round offers the remaining
    // 5904.
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      status = Status::error(context + std::strerror(errno));
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // Closed on failure too, but an earlier write error is kept over one from close.
  if (::close(fd) != 0 && status.ok()) status = Status::error(context + std::strerror(errno));
  return status;
}

std::span<const std::uint8_t> asBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace vellum::hostapp
