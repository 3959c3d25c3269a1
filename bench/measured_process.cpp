/*
 * Starts a program with fork and execvp, exchanges text with it over pipes or files, and measures
 * its run. The constructor keeps the pipe ends this process uses; write and readLine work on
 * those. wait closes the input, reaps the child and stores the result, so later calls return the
 * same ChildExit, and the destructor tells from it whether the child must still be killed.
 * residentKiB stands apart and reads a process's memory from /proc.
 */
#include "measured_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <system_error>
#include <utility>

namespace vellum::bench {
namespace {

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// In the child: makes descriptor target the file at path, opened with flags.
void redirect(const std::filesystem::path& path, int flags, int target) {
  int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (descriptor < 0 || ::dup2(descriptor, target) < 0) ::_exit(126);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Streams& streams) {
  int inputPipe[2] = {-1, -1};
  int outputPipe[2] = {-1, -1};
  // Close-on-exec keeps the original pipe ends out of the program; if it held the write end of its
  // own input, that input would never end.
  if (!streams.inputFile && ::pipe2(inputPipe, O_CLOEXEC) != 0) fail("pipe");
  if (!streams.outputFile && ::pipe2(outputPipe, O_CLOEXEC) != 0) fail("pipe");
  // Built before the fork so that the child allocates nothing here; the pointers borrow from argv.
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  startSeconds_ = nowSeconds();
  pid_ = ::fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    if (streams.inputFile) {
      redirect(*streams.inputFile, O_RDONLY, STDIN_FILENO);
    } else if (::dup2(inputPipe[0], STDIN_FILENO) < 0) {
      ::_exit(126);
    }
    if (streams.outputFile) {
      redirect(*streams.outputFile, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
    } else if (::dup2(outputPipe[1], STDOUT_FILENO) < 0) {
      ::_exit(126);
    }
    ::execvp(arguments[0], arguments.data());
    ::_exit(127);
  }
  if (!streams.inputFile) {
    ::close(inputPipe[0]);
    input_ = inputPipe[1];
  }
  // While this process held a write end too, readLine could not see the end of the output.
  if (!streams.outputFile) {
    ::close(outputPipe[1]);
    output_ = outputPipe[0];
  }
}

ChildProcess::~ChildProcess() {
  // Once exit_ is set the pid has been reaped and may belong to another process.
  if (!exit_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  if (output_ >= 0) ::close(output_);
}

void ChildProcess::write(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = ::write(input_, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) fail("writing to the child");
    done += static_cast<std::size_t>(wrote);
  }
}

void ChildProcess::closeInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

std::optional<std::string> ChildProcess::readLine() {
  while (true) {
    // A read may bring several lines or part of one: after "ab\ncd" this returns "ab" and keeps
    // "cd" pending.
    std::size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    char buffer[65536];
    ssize_t got = ::read(output_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (pending_.empty()) return std::nullopt;
      return std::exchange(pending_, std::string());
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

ChildExit ChildProcess::wait() {
  if (exit_) return *exit_;
  // A child that reads to the end of its input would otherwise not exit.
  closeInput();
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid_, &status, 0, &usage) < 0) {
    if (errno != EINTR) fail("wait4");
  }
  ChildExit result;
  result.seconds = nowSeconds() - startSeconds_;
  // A child ended by SIGKILL (9) gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.peakResidentKiB = usage.ru_maxrss;
  exit_ = result;
  return result;
}

ChildExit runToEnd(const std::vector<std::string>& argv,
                   const std::optional<std::filesystem::path>& inputFile,
                   const std::optional<std::filesystem::path>& outputFile) {
  ChildProcess::Streams streams;
  // With a file on both sides no pipe is made, so the child cannot block on output nobody reads.
  streams.inputFile = inputFile.value_or("/dev/null");
  streams.outputFile = outputFile.value_or("/dev/null");
  return ChildProcess(argv, streams).wait();
}

long residentKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon stops a field from matching a longer name; stol skips the blanks and ignores the
    // unit.
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

}  // namespace vellum::bench
