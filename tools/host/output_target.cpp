#include "output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <ostream>

#include "display_name.h"
#include "run_signals.h"

namespace vellum::hostapp {
namespace {

std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  return "not a regular file";
}

// The descriptor of this process that name stands for, or -1: /dev/stdout, /dev/stderr,
// /dev/stdin, /dev/fd/N, /proc/self/fd/N and /proc/<this process's id>/fd/N.
int descriptorNamed(const std::string& name) {
  if (name == "/dev/stdin") return 0;
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (const std::string& folder : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                    "/proc/" + std::to_string(::getpid()) + "/fd/"}) {
    if (!name.starts_with(folder)) continue;
    const std::string number = name.substr(folder.size());
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
      return -1;
    }
    return std::stoi(number);
  }
  return -1;
}

// Writes all of bytes to fd; an error with context and the reason.
Status writeAll(int fd, std::span<const std::uint8_t> bytes, const std::string& context) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::error(context + std::strerror(errno));
    written += static_cast<std::size_t>(n);
  }
  return Status();
}

}  // namespace

Result<OutputTarget> resolveOutput(const std::string& name) {
  if (name == "-") return OutputTarget{OutputTarget::Kind::kStandardOutput, {}};
  if (const int fd = descriptorNamed(name); fd == 1) {
    return OutputTarget{OutputTarget::Kind::kStandardOutput, {}};
  } else if (fd >= 0) {
    return OutputTarget{OutputTarget::Kind::kDescriptor, name, fd};
  }
  const std::string shown = displayName(name);
  struct stat link {};
  if (::lstat(name.c_str(), &link) != 0) {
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
  return OutputTarget{OutputTarget::Kind::kReplaceFile, real};
}

Status writeStream(const OutputTarget& target, const std::string& name,
                   std::span<const std::uint8_t> bytes, std::ostream& out) {
  if (target.kind == OutputTarget::Kind::kStandardOutput) {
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
  if (target.kind == OutputTarget::Kind::kDescriptor) {
    std::cerr.flush();  // messages written so far come first
    return writeAll(target.descriptor, bytes, context);
  }
  int fd = -1;
  {
    const IdleWindow waitingForReader;
    fd = ::open(target.file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  if (fd < 0) return Status::error(context + std::strerror(errno));
  Status status = writeAll(fd, bytes, context);
  if (::close(fd) != 0 && status.ok()) status = Status::error(context + std::strerror(errno));
  return status;
}

std::span<const std::uint8_t> asBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace vellum::hostapp
