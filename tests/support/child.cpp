/*
 * Runs a child process over three pipes and gathers its output in memory. Every wait for output or
 * for room in the input goes through readOnce(), which appends to out_ and err_ and marks a
 * finished pipe with -1. Both ways to end a child, finish() and kill(), close the input, drain the
 * output and only then reap.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace vellum::testing {
namespace {

// Close-on-exec keeps these descriptors out of spawned children, except where spawnChild()
// duplicates one. A child that inherited the write end of its own input would never see that input
// end.
void makePipe(int ends[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

}  // namespace

Child::Child(const std::vector<std::string>& argv) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  makePipe(in);
  makePipe(out);
  makePipe(err);
  Result<pid_t> started = spawnChild(
      argv,
      {{.child = 0, .ours = in[0]}, {.child = 1, .ours = out[1]}, {.child = 2, .ours = err[1]}});
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  outPipe_ = out[0];
  errPipe_ = err[0];
  ::fcntl(in_, F_SETFL, O_NONBLOCK);
  if (!started.ok()) throw std::runtime_error(started.status().message());
  pid_ = *started;
}

Child::~Child() {
  if (pid_ > 0) kill();
  closeInput();
  if (outPipe_ >= 0) ::close(outPipe_);
  if (errPipe_ >= 0) ::close(errPipe_);
}

std::size_t Child::feed(std::string_view bytes) {
  if (in_ < 0 || bytes.empty()) return 0;
  ssize_t put = ::write(in_, bytes.data(), bytes.size());
  return put > 0 ? static_cast<std::size_t>(put) : 0;
}

bool Child::feedAll(std::string_view bytes) {
  while (!bytes.empty()) {
    if (in_ < 0) return false;
    ssize_t put = ::write(in_, bytes.data(), bytes.size());
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
      closeInput();  // the child closed its end or ended
      return false;
    } else if (!readOnce(-1, true)) {
      return false;
    }
  }
  return true;
}

void Child::collect(std::chrono::milliseconds timeout) {
  readOnce(static_cast<int>(timeout.count()));
}

void Child::drain() {
  while ((outPipe_ >= 0 || errPipe_ >= 0) && readOnce(-1)) {
  }
}

bool Child::readOnce(int timeoutMs, bool waitForInput) {
  pollfd fds[3] = {{outPipe_, POLLIN, 0}, {errPipe_, POLLIN, 0}, {in_, POLLOUT, 0}};
  int ready = ::poll(fds, waitForInput ? 3 : 2, timeoutMs);
  // A timeout or an interrupting signal counts as success, so loops simply try again.
  if (ready <= 0) return ready == 0 || errno == EINTR;
  char buffer[65536];
  for (int i = 0; i < 2; ++i) {
    // A hang-up may come without POLLIN; reading then returns 0, which closes the pipe and lets
    // drain() end.
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      ::close(fds[i].fd);
      (i == 0 ? outPipe_ : errPipe_) = -1;
    }
  }
  return true;
}

void Child::closeInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

int Child::reap() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Child::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  closeInput();
  drain();
  reap();
}

int Child::finish() {
  closeInput();
  // Drained before reaping, because a child blocked on a full output pipe would never exit.
  drain();
  return pid_ > 0 ? reap() : -1;
}

}  // namespace vellum::testing
