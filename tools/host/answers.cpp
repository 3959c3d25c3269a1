/*
 * Writes one answer line, flushes it and reports the attempt and its byte count to the run record.
 */
#include "answers.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "run_record.h"

namespace vellum::hostapp {

Status writeAnswer(std::ostream& out, std::string_view line) {
  if (!out) return Status::error("cannot write to standard output: an earlier write failed");
  // Cleared so that a leftover errno is not blamed; if still 0 after a failure, the generic
  // wording is used.
  errno = 0;
  runRecord().noteAnswerStart();
  out << line << '\n';
  out.flush();
  if (out) {
    runRecord().noteAnswerBytes(line.size() + 1);
    return Status();
  }
  const int error = errno;
  return Status::error(std::string("cannot write to standard output: ") +
                       (error != 0 ? std::strerror(error) : "the write failed"));
}

}  // namespace vellum::hostapp
