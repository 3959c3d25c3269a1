#include "value_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <istream>

namespace vellum::hostapp {
namespace {

std::string tooLarge(std::size_t limit) {
  return "larger than " + std::to_string(limit) + " bytes";
}

// Closes a descriptor when it goes.
struct Descriptor {
  int value;
  ~Descriptor() {
    if (value >= 0) ::close(value);
  }
};

}  // namespace

Result<std::string> readValueFile(const std::string& path, std::size_t limit) {
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.value < 0) {
    return Status::error("cannot read " + path + ": " + std::strerror(errno));
  }
  struct stat status {};
  if (::fstat(file.value, &status) != 0 || !S_ISREG(status.st_mode)) {
    return Status::error(path + " is not a regular file");
  }
  if (static_cast<std::uint64_t>(status.st_size) > limit) {
    return Status::error(path + " is " + tooLarge(limit));
  }
  // Read to the end, not to the size seen: the file may change meanwhile.
  std::string value(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == value.size()) {
      if (value.size() > limit) {
        return Status::error(path + " is " + tooLarge(limit));
      }
      value.resize(value.size() + 4096);
    }
    ssize_t got = ::read(file.value, value.data() + filled, value.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      return Status::error("cannot read " + path + ": " + std::strerror(errno));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  value.resize(filled);
  if (value.size() > limit) {
    return Status::error(path + " is " + tooLarge(limit));
  }
  return value;
}

Result<std::string> readValueStream(std::istream& in, std::size_t limit) {
  std::string value;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    value.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (value.size() > limit) {
      return Status::error("standard input is " + tooLarge(limit));
    }
  }
  return value;
}

}  // namespace vellum::hostapp
