// POSIX: processes by kill(pid, 0), owners by lstat.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "look_folder.h"

namespace look_folder {

bool processIsGone(long pid) {
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only tests for the process. EPERM means that it runs under
  // another user, so ESRCH alone counts as gone.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

long currentProcess() { return static_cast<long>(::getpid()); }

bool ownedByThisUser(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && status.st_uid == ::geteuid();
}

}  // namespace look_folder
