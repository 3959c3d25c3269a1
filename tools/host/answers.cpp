/*
 * Writes one answer line to a stream, flushes it, and turns a failed write into an error with its
 * reason.
 */
#include "answers.h"

#include <cerrno>
#include <cstring>
#include <ostream>

namespace vellum::hostapp {

Status writeAnswer(std::ostream& out, std::string_view line) {
  if (!out) return Status::error("cannot write to standard output: an earlier write failed");
  // Cleared so that an errno left by earlier work is not given as the reason.
  errno = 0;
  out << line << '\n';
  out.flush();
  if (out) return Status();
  const int error = errno;
  return Status::error(std::string("cannot write to standard output: ") +
                       (error != 0 ? std::strerror(error) : "the write failed"));
}

}  // namespace vellum::hostapp
