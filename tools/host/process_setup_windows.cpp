// Windows: closed standard streams reopened on NUL, and all three in binary mode, so that a
// face written to standard output arrives as its bytes and answers end in \n; the program found
// with GetModuleFileNameW.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "process_setup.h"

namespace vellum::hostapp {

void prepareStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::_get_osfhandle(fd) == -1) {
      const int opened = ::_open("NUL", _O_RDONLY | _O_BINARY);
      if (opened >= 0 && opened != fd) {
        ::_dup2(opened, fd);
        ::_close(opened);
      }
    }
    ::_setmode(fd, _O_BINARY);
  }
}

// How much of a pipe is unread is not told here: a stopped run names only the maps it did not
// print.
std::optional<StandardOutputPipe> standardOutputPipe() { return std::nullopt; }

bool standardInputIsTerminal() { return ::_isatty(_fileno(stdin)) != 0; }

std::filesystem::path programFile() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    name.resize(name.size() * 2);
  }
}

}  // namespace vellum::hostapp
