// POSIX: closed standard streams reopened on /dev/null; the program found through /proc or,
// without it, the path the kernel started it by; the pipe standard output is, looked at with
// FIONREAD and poll.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "process_setup.h"
#include "vellum/program_file.h"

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

std::optional<StandardOutputPipe> standardOutputPipe() {
  struct stat info {};
  if (::fstat(STDOUT_FILENO, &info) != 0 || !S_ISFIFO(info.st_mode)) return std::nullopt;
  StandardOutputPipe state;
  int unread = 0;
  if (::ioctl(STDOUT_FILENO, FIONREAD, &unread) == 0 && unread > 0) {
    state.unread = static_cast<std::uint64_t>(unread);
  }
  struct pollfd poll {
    STDOUT_FILENO, 0, 0
  };
  state.readerGone = ::poll(&poll, 1, 0) == 1 && (poll.revents & POLLERR) != 0;
  return state;
}

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

std::filesystem::path programFile() { return runningProgramFile(); }

}  // namespace vellum::hostapp
