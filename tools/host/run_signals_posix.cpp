// POSIX: the stop signals noted by a handler, which ends the process itself while it is idle.
// No thread of its own: a second thread costs a one-shot command its start and, on every later
// mapping change (loading a library, a table's map), the other processor's part in it.
#include "run_signals.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace vellum::hostapp {
namespace {

// What the handler reads: lock-free atomics only, as a handler may run in any thread, at any
// moment, also in the middle of IdleWindow's own code.
std::atomic<int> noted{0};
std::atomic<bool> idle{false};
std::atomic<const char*> idleDoing{"while waiting for input"};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<const char*>::is_always_lock_free);

void writeText(const char* text) {
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
}

// Ends the process for signal while nothing is under way; async-signal-safe (write and _exit
// alone). Everything printed so far has been flushed; the world's storage is safe without a
// close, as after a crash.
[[noreturn]] void endNow(int signal) {
  writeText("vellum-host: stopped by ");
  writeText(signalName(signal));
  writeText(" ");
  writeText(idleDoing.load());
  writeText("\n");
  ::_exit(exitStatusForSignal(signal));
}

extern "C" void noteStopSignal(int signal) {
  int expected = 0;
  noted.compare_exchange_strong(expected, signal);
  if (idle.load()) endNow(noted.load());
}

}  // namespace

void watchStopSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // One the process was started ignoring (as nohup starts it for SIGHUP, or a shell its
    // background commands for SIGINT) stays ignored.
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    sigfillset(&action.sa_mask);  // the other stop signals wait while one is noted
    // Calls under way go on (reads of a pipe or a terminal, writes, locks); the few the system
    // never restarts are retried where they are made (file_access, LevelDB's files).
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
}

int interruptingSignal() { return noted.load(); }

int exitStatusForSignal(int signal) { return 128 + signal; }

const char* signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

IdleWindow::IdleWindow(const char* doing) {
  idleDoing.store(doing);
  // Idle first, then the look at what was noted: a signal arriving in between ends the process
  // in its handler, one before it here.
  idle.store(true);
  if (noted.load() != 0) endNow(noted.load());
}

IdleWindow::~IdleWindow() { idle.store(false); }

}  // namespace vellum::hostapp
