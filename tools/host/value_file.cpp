/*
 * Reads a whole value, from a file or a stream, into a string and refuses content above the
 * caller's byte limit. Both readers take the size wording from one helper, so their messages
 * differ only in the source they name.
 */
#include "value_file.h"

#include <cstring>
#include <istream>
#include <utility>

#include "formats/capped_file.h"

namespace vellum::hostapp {
namespace {

std::string tooLarge(std::size_t limit) {
  return "larger than " + std::to_string(limit) + " bytes";
}

}  // namespace

Result<std::string> readValueFile(const std::string& path, std::size_t limit) {
  // Read to the end, not to the size seen: the file may change meanwhile.
  CappedFile file = readCappedFile(path, limit, CappedRead::kToEnd);
  if (file.ok()) return std::move(file.bytes);
  switch (file.error->fault) {
    case CappedFileFault::kStat:
    case CappedFileFault::kNotRegular:
      return Status::error(path + " is not a regular file");
    case CappedFileFault::kTooLarge:
      return Status::error(path + " is " + tooLarge(limit));
    case CappedFileFault::kOpen:
    case CappedFileFault::kRead:
      break;
  }
  return Status::error("cannot read " + path + ": " + std::strerror(file.error->error));
}

Result<std::string> readValueStream(std::istream& in, std::size_t limit) {
  std::string value;
  char buffer[65536];
  // The last read usually falls short and fails the stream, yet gcount() still has its bytes.
  // Testing the limit after each append lets value pass it by one buffer at most.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    value.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (value.size() > limit) {
      return Status::error("standard input is " + tooLarge(limit));
    }
  }
  return value;
}

}  // namespace vellum::hostapp
