/*
 * Turns the name of an output into a target, and writes bytes to those targets that are streams.
 * resolveOutput goes by the name alone for "-" and this process's descriptors, and otherwise by
 * the type of what stands on disk. Resolving changes nothing, so a caller can do it first and
 * still give up with nothing touched. writeStream takes the standard output, descriptor and stream
 * kinds; a kReplaceFile target is left to the caller to replace.
 */
#include "output_target.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <ostream>

#include "display_name.h"
#include "file_access.h"
#include "run_signals.h"

namespace vellum::hostapp {
namespace {

using file_access::FileType;

// The article is part of the text, as callers put it straight after "it is " or "a symbolic link
// to ". Callers have ruled out regular files by then.
std::string kindOf(FileType type) {
  if (type == FileType::kDirectory) return "a folder";
  if (type == FileType::kBlockDevice) return "a block device";
  if (type == FileType::kSocket) return "a socket";
  if (type == FileType::kFifo) return "a FIFO";
  if (type == FileType::kCharacterDevice) return "a character device";
  return "not a regular file";
}

// The descriptor of this process that name stands for, or -1: /dev/stdout, /dev/stderr,
// /dev/stdin, /dev/fd/N and /proc/self/fd/N.
int descriptorNamed(const std::string& name) {
  if (name == "/dev/stdin") return 0;
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (const std::string folder : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!name.starts_with(folder)) continue;
    const std::string number = name.substr(folder.size());
    // Nine digits at most keep std::stoi within an int: 999999999 fits, while ten digits could
    // pass 2147483647. Digits alone also rule out signs and longer paths such as /dev/fd/3/x; the
    // name is then looked up on disk like any other.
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
  if (file_access::writeAll(fd, bytes.data(), bytes.size()) != 0) {
    return Status::error(context + std::strerror(errno));
  }
  return Status();
}

}  // namespace

Result<OutputTarget> resolveOutput(const std::string& name) {
  if (name == "-") return OutputTarget{OutputTarget::Kind::kStandardOutput, {}};
  // Descriptor 1 goes the same way as "-", through the caller's stream, so its bytes keep their
  // place among what that stream still buffers. /dev/fd/1 ends here; /dev/stderr gives 2 and
  // becomes a kDescriptor.
  if (const int fd = descriptorNamed(name); fd == 1) {
    return OutputTarget{OutputTarget::Kind::kStandardOutput, {}};
  } else if (fd >= 0) {
    return OutputTarget{OutputTarget::Kind::kDescriptor, name, fd};
  }
  const std::string shown = displayName(name);
  file_access::FileStatus link;
  // The name itself is examined first, links not followed: a link to nothing would otherwise
  // answer ENOENT and pass for a name that is free to create.
  if (file_access::statusOfPath(name, /*followLinks=*/false, &link) != 0) {
    if (errno == ENOENT) return OutputTarget{OutputTarget::Kind::kReplaceFile, name};
    return Status::error("cannot write " + shown + ": " + std::strerror(errno));
  }
  if (link.type == FileType::kRegular) return OutputTarget{OutputTarget::Kind::kReplaceFile, name};
  if (link.type == FileType::kFifo || link.type == FileType::kCharacterDevice) {
    return OutputTarget{OutputTarget::Kind::kStream, name};
  }
  if (link.type != FileType::kSymbolicLink) {
    return Status::error("cannot write " + shown + ": it is " + kindOf(link.type) +
                         ", which is never replaced");
  }
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(name, error);
  file_access::FileStatus followed;
  if (error || file_access::statusOfPath(real, /*followLinks=*/true, &followed) != 0) {
    return Status::error("cannot write " + shown +
                         ": it is a symbolic link to nothing that exists; links are followed, "
                         "never replaced");
  }
  if (followed.type != FileType::kRegular) {
    return Status::error("cannot write " + shown + ": it is a symbolic link to " +
                         kindOf(followed.type) +
                         "; a link is followed only to a regular file (give - for standard "
                         "output, or the FIFO or device itself)");
  }
  // The target is the resolved path, not the link, so replacing it leaves the link in place.
  return OutputTarget{OutputTarget::Kind::kReplaceFile, real};
}

Status writeStream(const OutputTarget& target, const std::string& name,
                   std::span<const std::uint8_t> bytes, std::ostream& out) {
  if (target.kind == OutputTarget::Kind::kStandardOutput) {
    // A failing stream need not set errno. Cleared here, a value of 0 afterwards means that no
    // reason is known, and the general wording is used.
    errno = 0;
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may meet a full device only when flushed, so the stream is judged after this.
    out.flush();
    if (out) return Status();
    const int error = errno;
    return Status::error(std::string("cannot write to standard output: ") +
                         (error != 0 ? std::strerror(error) : "the write failed"));
  }
  const std::string context = "cannot write " + displayName(name) + ": ";
  if (target.kind == OutputTarget::Kind::kDescriptor) {
    std::cerr.flush();  // messages written so far come first
    // The descriptor was open before this call and stays open after it.
    return writeAll(target.descriptor, bytes, context);
  }
  int fd = -1;
  {
    // The window spans the open alone, which can block until a FIFO has a reader, and closes
    // before the first byte is written.
    const IdleWindow waitingForReader;
    fd = file_access::openForWriting(target.file);
  }
  if (fd < 0) return Status::error(context + std::strerror(errno));
  Status status = writeAll(fd, bytes, context);
  // The file is closed even after a failed write, but a failure to close is told only when the
  // write went well, so the first reason is kept.
  if (file_access::closeFile(fd) != 0 && status.ok()) {
    status = Status::error(context + std::strerror(errno));
  }
  return status;
}

std::span<const std::uint8_t> asBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace vellum::hostapp
