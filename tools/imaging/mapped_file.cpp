#include "mapped_file.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

#include <mutex>
#include <utility>

namespace vellum {
namespace {

// The jump back into readMappedSafely() of the thread that is inside one.
thread_local sigjmp_buf* activeRead = nullptr;
struct sigaction previousHandler {};

void onBusError(int signal, siginfo_t* info, void* context) {
  if (activeRead != nullptr) siglongjmp(*activeRead, 1);
  // Not ours: let whatever was there before handle it, the default ending the process once the
  // faulting instruction runs again.
  if ((previousHandler.sa_flags & SA_SIGINFO) != 0 && previousHandler.sa_sigaction != nullptr) {
    previousHandler.sa_sigaction(signal, info, context);
    return;
  }
  if (previousHandler.sa_handler == SIG_IGN || previousHandler.sa_handler == SIG_DFL) {
    sigaction(SIGBUS, &previousHandler, nullptr);
    return;
  }
  previousHandler.sa_handler(signal);
}

void installHandler() {
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previousHandler);
}

}  // namespace

std::optional<MappedFile> MappedFile::map(int fd, std::size_t size) {
  if (size == 0) return std::nullopt;
  // Read at once: the decoder goes through the whole file from the start.
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (data == MAP_FAILED) return std::nullopt;
  return MappedFile(static_cast<const std::uint8_t*>(data), size);
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) munmap(const_cast<std::uint8_t*>(data_), size_);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) munmap(const_cast<std::uint8_t*>(data_), size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool readMappedSafely(void (*read)(void* context), void* context) {
  static std::once_flag installed;
  std::call_once(installed, installHandler);
  sigjmp_buf jump;
  if (sigsetjmp(jump, 1) != 0) {
    activeRead = nullptr;
    return false;
  }
  activeRead = &jump;
  read(context);
  activeRead = nullptr;
  return true;
}

}  // namespace vellum
