#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellum::bench {

// How a child process ended.
struct ChildExit {
  int status = -1;           // exit status, or 128 + signal number
  double seconds = 0;        // wall time from start to end
  long peakResidentKiB = 0;  // the child's largest resident set (getrusage's ru_maxrss)
};

// A program run as a child process whose wall time and peak memory are measured (the tests'
// runner in tests/support, child_process.h, collects output instead). Its standard error goes to
// this process's.
class ChildProcess {
 public:
  // Where a child's standard input comes from and its standard output goes.
  struct Streams {
    std::optional<std::filesystem::path> inputFile;   // none: a pipe from this process
    std::optional<std::filesystem::path> outputFile;  // none: a pipe to this process
  };

  // Starts argv[0] (looked up in PATH when it has no slash) with arguments argv. Throws
  // std::system_error when it cannot start; a program that does not exist ends with 127.
  ChildProcess(const std::vector<std::string>& argv, const Streams& streams);
  // Kills and reaps a child that is still running.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Writes text whole to the child's input pipe. Throws std::system_error when it cannot.
  void write(const std::string& text);
  // Ends the child's input.
  void closeInput();
  // The next line of the child's output pipe without its newline, or nothing at its end.
  std::optional<std::string> readLine();

  // Waits for the child to end (closing its input first).
  ChildExit wait();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  double startSeconds_ = 0;
  std::optional<ChildExit> exit_;
};

// Runs argv to its end with standard input from inputFile (or /dev/null) and standard output
// to outputFile (or /dev/null).
ChildExit runToEnd(const std::vector<std::string>& argv,
                   const std::optional<std::filesystem::path>& inputFile = std::nullopt,
                   const std::optional<std::filesystem::path>& outputFile = std::nullopt);

// The resident memory of process pid in KiB, as its /proc status line field (e.g. "VmRSS",
// "RssAnon", "RssFile") tells it; -1 when it cannot be read.
long residentKiB(pid_t pid, const std::string& field);

}  // namespace vellum::bench
