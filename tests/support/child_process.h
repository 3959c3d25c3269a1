#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/result.h"

namespace vellum::testing {

// One descriptor of a child started by spawnChild(): `ours` put there when it is set, else
// `file` opened there with `flags` (mode 0600 when it creates the file).
struct ChildDescriptor {
  int child = -1;
  int ours = -1;
  std::string file{};
  int flags = 0;
};

// Starts argv[0] (a path) with argv and environ, with `descriptors` set up in it; it inherits
// every other descriptor not marked close-on-exec. Returns its pid without waiting (the caller
// reaps it), or an error "cannot start <argv[0]>: <reason>".
Result<pid_t> spawnChild(const std::vector<std::string>& argv,
                         const std::vector<ChildDescriptor>& descriptors = {});

// What a finished child process left.
struct ProcessResult {
  int exitCode = -1;  // the exit status, or -1 when it did not exit normally
  std::string out;    // everything it wrote to standard output
  std::string err;    // everything it wrote to standard error
};

// Runs argv[0] (a path) with argv, feeding input on its standard input (closed at once when
// input is empty), and waits for it. Throws std::runtime_error when it cannot start.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = {});

// A child process running argv[0] (a path) with argv, its standard input, output and error on
// pipes, for tests that talk to it while it runs and may kill it at any moment.
class Child {
 public:
  // Throws std::runtime_error when it cannot start.
  explicit Child(const std::vector<std::string>& argv);
  // Kills the child when it still runs and waits for it.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Writes to its standard input what the pipe takes without waiting; returns how many bytes.
  std::size_t feed(std::string_view bytes);

  // Writes all of bytes to its standard input, collecting its output meanwhile (so that a child
  // waiting for its output to be read never stops the writing). False when the child stopped
  // taking input first.
  bool feedAll(std::string_view bytes);

  // Waits up to timeout for output and collects whatever arrived.
  void collect(std::chrono::milliseconds timeout);

  // Sends SIGKILL, collects everything the child wrote before it died, and waits for it.
  void kill();

  // Closes its standard input, collects all output and waits for it to exit; its exit status,
  // or -1 when it did not exit normally.
  int finish();

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  void closeInput();
  // Collects until both output pipes reach their end.
  void drain();
  // Waits up to timeoutMs (-1: without limit) for output on either pipe, or for room in the
  // input pipe when waitForInput, and reads one chunk from each output that has some; closes a
  // pipe that reached its end. False when polling failed.
  bool readOnce(int timeoutMs, bool waitForInput = false);
  int reap();

  pid_t pid_ = -1;
  int in_ = -1;
  int outPipe_ = -1;
  int errPipe_ = -1;
  std::string out_;
  std::string err_;
};

}  // namespace vellum::testing
