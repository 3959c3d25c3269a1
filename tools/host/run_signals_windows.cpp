// Windows: the console's control events stand for the stop signals: Ctrl+C and Ctrl+Break for
// SIGINT, the console closing and the session ending for SIGTERM. Windows runs the handler on a
// thread of its own, as the POSIX build's watcher thread.
#include <windows.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <string>

#include "run_signals.h"

namespace vellum::hostapp {
namespace {

std::atomic<int> noted{0};
std::mutex idleMutex;
bool idle = false;                                  // guarded by idleMutex
const char* idleDoing = "while waiting for input";  // guarded by idleMutex

// Ends the process for signal while nothing is under way. Everything printed so far has been
// flushed; the world's storage is safe without a close, as after a crash.
[[noreturn]] void endNow(int signal) {
  const std::string text =
      std::string("vellum-host: stopped by ") + signalName(signal) + " " + idleDoing + "\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
  ::ExitProcess(static_cast<UINT>(exitStatusForSignal(signal)));
}

BOOL WINAPI onControlEvent(DWORD event) {
  const int signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
  int expected = 0;
  noted.compare_exchange_strong(expected, signal);
  std::lock_guard lock(idleMutex);
  if (idle) endNow(noted.load());
  return TRUE;
}

}  // namespace

void watchStopSignals() { ::SetConsoleCtrlHandler(onControlEvent, TRUE); }

int interruptingSignal() { return noted.load(); }

int exitStatusForSignal(int signal) { return 128 + signal; }

const char* signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "a signal";
  }
}

IdleWindow::IdleWindow(const char* doing) {
  std::lock_guard lock(idleMutex);
  idleDoing = doing;
  if (noted.load() != 0) endNow(noted.load());
  idle = true;
}

IdleWindow::~IdleWindow() {
  std::lock_guard lock(idleMutex);
  idle = false;
}

}  // namespace vellum::hostapp
