// POSIX: closed standard streams reopened on /dev/null; the program found through /proc.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "process_setup.h"

namespace vellum::hostapp {

void prepareStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDONLY | O_NOCTTY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

std::filesystem::path programFile() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

}  // namespace vellum::hostapp
