// Windows: processes by OpenProcess and their exit code; the temporary folder is the user's own.
#include <windows.h>

#include "look_folder.h"

namespace look_folder {

bool processIsGone(long pid) {
  if (pid <= 0) return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD exitCode = 0;
  const bool exited = ::GetExitCodeProcess(process, &exitCode) != 0 && exitCode != STILL_ACTIVE;
  ::CloseHandle(process);
  return exited;
}

long currentProcess() { return static_cast<long>(::GetCurrentProcessId()); }

bool ownedByThisUser(const std::filesystem::path& /*path*/) { return true; }

}  // namespace look_folder
