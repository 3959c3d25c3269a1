// POSIX: the stop signals taken by a thread of their own with sigwait().
#include "run_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace vellum::hostapp {
namespace {

std::atomic<int> noted{0};
std::mutex idleMutex;
bool idle = false;                                  // guarded by idleMutex
const char* idleDoing = "while waiting for input";  // guarded by idleMutex

// The stop signals this process was not started ignoring (as nohup starts it for SIGHUP, or a
// shell its background commands for SIGINT): those stay ignored.
sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&set, signal);
  }
  return set;
}

sigset_t watched;

// Ends the process for signal while nothing is under way. Everything printed so far has been
// flushed; the world's storage is safe without a close, as after a crash.
[[noreturn]] void endNow(int signal) {
  const std::string text =
      std::string("vellum-host: stopped by ") + signalName(signal) + " " + idleDoing + "\n";
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
  ::_exit(exitStatusForSignal(signal));
}

void waitForSignals() {
  for (;;) {
    int signal = 0;
    if (sigwait(&watched, &signal) != 0) continue;
    int expected = 0;
    noted.compare_exchange_strong(expected, signal);
    std::lock_guard lock(idleMutex);
    if (idle) endNow(noted.load());
  }
}

}  // namespace

void watchStopSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  watched = stopSignals();
  // Blocked here, so in every thread started later; only the watcher takes them.
  pthread_sigmask(SIG_BLOCK, &watched, nullptr);
  std::thread(waitForSignals).detach();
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
