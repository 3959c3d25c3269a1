#pragma once

namespace vellum::hostapp {

// Takes SIGINT, SIGTERM and SIGHUP away from their default action for the rest of the process:
// from now on they are only noted, so that a run of several calls finishes the call under way,
// prints its answer and then stops (see interruptingSignal()). While an IdleWindow is open a
// signal ends the process at once, as nothing is under way then. SIGPIPE is ignored, so that a
// closed pipe shows as a failed write. A stop signal the process was started ignoring (nohup's
// SIGHUP) stays ignored. Call once, first thing in main, before any thread starts.
void watchStopSignals();

// The first stop signal received so far, or 0.
int interruptingSignal();

// The exit status a process ended by signal gets by convention: 128 + its number.
int exitStatusForSignal(int signal);

// "SIGINT", "SIGTERM" or "SIGHUP".
const char* signalName(int signal);

// A stretch in which the program waits for input and nothing is under way (the console between
// lines, or a value read from standard input before it is stored): a stop signal arriving
// meanwhile, or already noted, ends the process at once with its exit status and a message.
// Also the stretch in which the program opens or repairs a world: everything it writes there
// survives a process ended at any moment (as after a crash), and the look at a world's files may
// wait on a slow or hung file system. doing ends the message: "while waiting for input".
class IdleWindow {
 public:
  explicit IdleWindow(const char* doing = "while waiting for input");
  ~IdleWindow();
  IdleWindow(const IdleWindow&) = delete;
  IdleWindow& operator=(const IdleWindow&) = delete;
};

}  // namespace vellum::hostapp
