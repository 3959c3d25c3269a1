#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::testing {

// A child process running argv[0] (a path) with argv, its standard input, output and error on
// pipes, for tests that talk to it while it runs and may kill it at any moment.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv);
  // Kills the child when it still runs and waits for it.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Writes to its standard input what the pipe takes without waiting; returns how many bytes.
  std::size_t feed(std::string_view bytes);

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
  // Waits up to timeoutMs (-1: without limit) for output on either pipe and reads one chunk
  // from each that has some; closes a pipe that reached its end. False when polling failed.
  bool readOnce(int timeoutMs);
  int reap();

  pid_t pid_ = -1;
  int in_ = -1;
  int outPipe_ = -1;
  int errPipe_ = -1;
  std::string out_;
  std::string err_;
};

}  // namespace vellum::testing
