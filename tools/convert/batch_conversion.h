// Converting many pictures into one directory, several at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "convert_picture.h"

namespace vellum {

// A picture of a batch that failed, and why (a message naming the file).
struct BatchFailure {
  std::string input;
  std::string message;
};

// What a batch's pictures may take in memory together unless the caller allows more: 1 GiB.
inline constexpr std::uint64_t kDefaultBatchMemory = std::uint64_t{1} << 30;

struct BatchRequest {
  std::vector<std::string> inputs;
  std::filesystem::path directory;  // Must exist.
  ConvertOptions options;
  unsigned jobs = 1;  // Pictures converted at once.
  // What the pictures converted at once may take in memory together, the program's own
  // included: a picture waits for its share (see MemoryBudget) before it is decoded.
  std::uint64_t memoryBudget = kDefaultBatchMemory;
  // Once this is set (from a signal handler, say), no picture is started: those under way are
  // finished and put in place with the rest already converted. Not owned; may be null.
  const std::atomic<bool>* stop = nullptr;
};

// How a batch ended.
struct BatchResult {
  std::vector<BatchFailure> failures;  // in the order they were reported
  std::size_t converted = 0;           // pictures whose files are in place
  std::size_t notStarted = 0;          // left out because `stop` was set
};

// What a batch tells its caller while it runs. Both are called on the calling thread.
struct BatchListener {
  // `done` of the inputs are finished; `next` is the one in hand, or empty at the end.
  std::function<void(std::size_t done, const std::string& next)> progress;
  // A picture failed; called once per failed picture, as soon as its own message is known.
  std::function<void(const BatchFailure&)> failed;
};

// Converts each input into outputInDirectory(directory, input) as convertPicture() does, up to
// `jobs` at a time, and returns how it went (the failures in the order they were reported; the
// pictures left out once request.stop was set). Every message is
// the picture's own: failures seen while other pictures were being decoded are tried again
// alone. The files of many pictures are flushed to disk together, then put in place, so the
// batch pays one sync per few hundred files rather than one per file; a crash at any moment
// leaves every output either as it was or complete. Inputs whose output another input also has
// are tried in input order after the rest: the first to succeed writes it, and the others are
// skipped with a message naming that input.
BatchResult convertBatch(const BatchRequest& request, const BatchListener& listener);

// One line summing up `failures` out of `total` pictures, each failed file with its reason;
// empty when nothing failed.
std::string batchSummary(const std::vector<BatchFailure>& failures, std::size_t total);

}  // namespace vellum
