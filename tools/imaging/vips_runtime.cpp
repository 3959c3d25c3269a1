#include "vips_runtime.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include <vips/vips8>

#include <vips/vector.h>  // after vips8, which it needs

namespace vellum {
namespace {

enum class VipsState { kNotStarted, kRunning, kStopped };

std::mutex vipsMutex;
VipsState vipsState = VipsState::kNotStarted;
std::atomic<bool> hideWarnings{false};
std::atomic<std::uint64_t> pixelErrors{0};
std::atomic<int> sharedErrorHolders{0};
// The warnings libvips gave on each thread since its errors were last cleared there, each once,
// "; " between them, the first few only: some failures (libpng refusing a PNG's size, say) say
// why only in warnings.
thread_local std::string threadWarnings;
constexpr std::size_t kMostWarningBytes = 400;

void keepWarning(const char* message) {
  if (std::strlen(message) == 0 || threadWarnings.size() >= kMostWarningBytes) return;
  const std::string text(message);
  if (("; " + threadWarnings + "; ").find("; " + text + "; ") != std::string::npos) return;
  if (!threadWarnings.empty()) threadWarnings += "; ";
  threadWarnings += text;
}

// libvips reports a region that failed to compute inside a cached pipeline only as this
// warning, then carries on with black pixels; count them so that decoders can fail.
void watchWarning(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (message != nullptr && std::strncmp(message, "error in tile", 13) == 0) ++pixelErrors;
  if (message != nullptr) keepWarning(message);
  if (!hideWarnings) g_log_default_handler(domain, level, message, nullptr);
}

// Starts libvips; vipsMutex must be held and vipsState be kNotStarted.
Status startLocked(const char* programName) {
  if (VIPS_INIT(programName) != 0) {
    std::string reason = vips_error_buffer();
    vips_error_clear();
    return Status::error("cannot start libvips: " + reason);
  }
  vipsState = VipsState::kRunning;
  // libvips 8.14 compiles its vector (orc) programs under its lock but frees them without it,
  // and orc 0.4.33 keeps its code memory in lists it relinks unlocked: threads that build and
  // drop pipelines at once then corrupt the heap. The plain C paths are as fast for the small
  // pipelines made here, and differ by at most two levels.
  vips_vector_set_enabled(FALSE);
  g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, watchWarning, nullptr);
  // Each picture is opened once and turned into a small result: caching operations across
  // pictures only costs, and threads inside one picture's pipeline cost more in handing work
  // over than they win, unless the user asks for them.
  vips_cache_set_max(0);
  if (g_getenv("VIPS_CONCURRENCY") == nullptr) vips_concurrency_set(1);
  return Status();
}

Status stoppedError() { return Status::error("libvips was already shut down in this process"); }

}  // namespace

VipsRuntime::VipsRuntime(const char* programName, Warnings warnings) {
  std::lock_guard<std::mutex> lock(vipsMutex);
  switch (vipsState) {
    case VipsState::kNotStarted:
      status_ = startLocked(programName);
      owner_ = status_.ok();
      if (owner_ && warnings == Warnings::kHide) hideWarnings = true;
      break;
    case VipsState::kRunning:
      break;
    case VipsState::kStopped:
      status_ = stoppedError();
      break;
  }
}

VipsRuntime::~VipsRuntime() {
  if (!owner_) return;
  std::lock_guard<std::mutex> lock(vipsMutex);
  vips_shutdown();
  vipsState = VipsState::kStopped;
}

std::uint64_t vipsPixelErrorCount() { return pixelErrors.load(); }

SharedVipsErrors::SharedVipsErrors() { ++sharedErrorHolders; }

SharedVipsErrors::~SharedVipsErrors() { --sharedErrorHolders; }

void clearVipsErrors() {
  threadWarnings.clear();
  if (sharedErrorHolders.load() == 0) vips_error_clear();
}

std::string vipsWarnings() { return threadWarnings; }

void forgetVipsWarnings() { threadWarnings.clear(); }

Status ensureVipsStarted() {
  std::lock_guard<std::mutex> lock(vipsMutex);
  switch (vipsState) {
    case VipsState::kNotStarted:
      return startLocked("vellum");
    case VipsState::kRunning:
      return Status();
    case VipsState::kStopped:
      return stoppedError();
  }
  return stoppedError();
}

}  // namespace vellum
