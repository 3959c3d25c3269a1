// Where a command's output file goes, so that what the name stands for is kept: a pipe or
// device is written to, a link is followed, and only regular files are ever replaced.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>

#include "vellum/result.h"

namespace vellum::hostapp {

struct OutputTarget {
  enum class Kind {
    kReplaceFile,     // a regular file (or none yet) at file, to be replaced atomically
    kStream,          // an existing FIFO or character device at file, written as it is
    kStandardOutput,  // "-", or a name of descriptor 1 (/dev/stdout, /proc/self/fd/1)
    kDescriptor,      // a name of another open descriptor of this process (/dev/stderr)
  };
  Kind kind = Kind::kReplaceFile;
  std::filesystem::path file;
  int descriptor = -1;  // kDescriptor's
};

// What name stands for as an output: "-" is standard output; /dev/stdout, /dev/stderr,
// /dev/fd/N and /proc/self/fd/N (and /proc/PID/fd/N of this process) are this process's own
// descriptors, written as they are open (a file at its offset, a pipe, a terminal); a missing
// name or a regular file
// is replaced; an existing FIFO or character device is written as a stream; a symbolic link is
// followed to the regular file it names (which is replaced, the link kept). An error naming
// name for anything else: a link to something other than a regular file, a folder, a socket.
Result<OutputTarget> resolveOutput(const std::string& name);

// Writes bytes to a stream target (a FIFO, a device, or standard output through out), whole.
// Opening a FIFO waits for its reader; a stop signal meanwhile ends the program, as nothing has
// been changed yet. An error naming name and the reason (a full device, a closed pipe).
Status writeStream(const OutputTarget& target, const std::string& name,
                   std::span<const std::uint8_t> bytes, std::ostream& out);

// text's bytes as writeStream takes them; valid as long as text is.
std::span<const std::uint8_t> asBytes(const std::string& text);

}  // namespace vellum::hostapp
