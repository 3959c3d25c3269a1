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

std::optional<std::string> readValueFile(const std::string& path, std::size_t limit,
                                         std::string* error) {
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.value < 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(file.value, &status) != 0 || !S_ISREG(status.st_mode)) {
    *error = path + " is not a regular file";
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(status.st_size) > limit) {
    *error = path + " is " + tooLarge(limit);
    return std::nullopt;
  }
  // Read to the end, not to the size seen: the file may change meanwhile.
  std::string value(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == value.size()) {
      if (value.size() > limit) {
        *error = path + " is " + tooLarge(limit);
        return std::nullopt;
      }
      value.resize(value.size() + 4096);
    }
    ssize_t got = ::read(file.value, value.data() + filled, value.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = "cannot read " + path + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  value.resize(filled);
  if (value.size() > limit) {
    *error = path + " is " + tooLarge(limit);
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> readValueStream(std::istream& in, std::size_t limit,
                                           std::string* error) {
  std::string value;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    value.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (value.size() > limit) {
      *error = "standard input is " + tooLarge(limit);
      return std::nullopt;
    }
  }
  return value;
}

}  // namespace vellum::hostapp
