// Process-wide start and stop of libvips.
#pragma once

#include <cstdint>
#include <string>

#include "vellum/result.h"

namespace vellum {

// libvips runs without its operation cache and, unless VIPS_CONCURRENCY says otherwise, with
// one worker thread per pipeline; pictures are worked on in parallel by the callers instead.
//
// Starts libvips when constructed and shuts it down when destroyed. Make one in main(), before
// any other imaging call, and keep it alive for as long as the program decodes or encodes
// pictures; never make one per picture. If libvips is already running (another VipsRuntime, or
// ensureVipsStarted()), the new object neither starts nor stops it. libvips cannot be restarted
// once shut down, so imaging calls made after the owning VipsRuntime is gone return an error.
// Not copyable.
class VipsRuntime {
 public:
  enum class Warnings {
    kShow,  // libvips prints its warnings on stderr, as it does by default.
    kHide,  // Dropped; for tools that report every failure themselves.
  };

  // `programName` is argv[0] or any name libvips may show in its own messages; it is copied.
  // `warnings` applies only if this object is the one that starts libvips.
  explicit VipsRuntime(const char* programName, Warnings warnings = Warnings::kShow);
  ~VipsRuntime();

  VipsRuntime(const VipsRuntime&) = delete;
  VipsRuntime& operator=(const VipsRuntime&) = delete;

  // Ok when libvips is running; otherwise why it could not start.
  const Status& status() const { return status_; }

 private:
  Status status_;
  bool owner_ = false;
};

// Makes sure libvips is running: starts it (once per process, thread-safe) when nothing has,
// and then leaves it running until the process ends. Every imaging entry point calls this, so
// the library also works in programs that keep no VipsRuntime. Returns an error when libvips
// fails to start or was already shut down by a VipsRuntime.
Status ensureVipsStarted();

}  // namespace vellum

namespace vellum {

// How many times, since libvips started in this process, a part of an image failed to compute
// in a pipeline that carried on regardless (libvips then warns "error in tile" and fills in
// black). A decode that sees the count rise while it runs has damaged pixels. Counts for every
// thread of the process.
std::uint64_t vipsPixelErrorCount();

// libvips 8.14 keeps one error message buffer for the whole process, so a message read while
// other threads work on pictures may be theirs, or cut short by their clearing it. While an
// object of this class lives, clearVipsErrors() leaves the buffer alone: make one around a
// stretch of parallel decoding, and treat each failure's message from it as unreliable (decode
// the picture again alone for its own). Not copyable.
class SharedVipsErrors {
 public:
  SharedVipsErrors();
  ~SharedVipsErrors();
  SharedVipsErrors(const SharedVipsErrors&) = delete;
  SharedVipsErrors& operator=(const SharedVipsErrors&) = delete;
};

// Empties libvips' error message buffer, unless a SharedVipsErrors is alive, and forgets the
// calling thread's last warning.
void clearVipsErrors();

// The warnings libvips gave on the calling thread since clearVipsErrors() was last called there,
// each once, separated by "; " (empty if none), whether or not warnings are shown.
std::string vipsWarnings();

// Forgets the calling thread's warnings, as clearVipsErrors() does, and nothing else.
void forgetVipsWarnings();

}  // namespace vellum
