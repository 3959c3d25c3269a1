#include "batch_conversion.h"

#include <sys/resource.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "imaging/decode_memory.h"
#include "output_names.h"
#include "parallel_loop.h"
#include "picture_module.h"

namespace vellum {
namespace {

// Staged files held open at once before they are flushed and put in place: enough that a sync
// is paid once per batch of ordinary size, and at most a quarter of the open files allowed.
constexpr std::size_t kMaxPendingFiles = 256;

// Each worker holds the files of the picture in hand open (up to 65 for a poster) besides those
// waiting for a commit: allows as many open files as the system lets this process have, and
// returns how many of them may wait for a commit.
std::size_t raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return kMaxPendingFiles / 4;
  if (limit.rlim_cur < limit.rlim_max) {
    const rlim_t wanted = limit.rlim_max;
    limit.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) getrlimit(RLIMIT_NOFILE, &limit);
  }
  return std::clamp<std::size_t>(limit.rlim_cur / 4, 1, kMaxPendingFiles);
}

class Batch {
 public:
  Batch(const BatchRequest& request, const BatchListener& listener)
      : request_(request),
        listener_(listener),
        budget_(request.memoryBudget > kProgramBaseBytes ? request.memoryBudget - kProgramBaseBytes
                                                         : 1),
        options_(request.options),
        staged_(request.inputs.size()) {
    options_.budget = &budget_;
    for (const std::string& input : request.inputs) {
      outputs_.push_back(outputInDirectory(request.directory, input));
    }
  }

  BatchResult run() {
    maxPendingFiles_ = raiseOpenFileLimit();
    // The first input of each output goes in the parallel phase; the others wait for it.
    std::vector<std::size_t> first;
    std::vector<std::size_t> later;
    std::map<std::filesystem::path, std::size_t> claimed;
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
      (claimed.emplace(outputs_[i], i).second ? first : later).push_back(i);
    }
    std::vector<std::size_t> retries = runParallel(first);
    // In input order, so that which of several inputs writes an output does not depend on
    // timing.
    std::vector<std::size_t> alone = retries;
    alone.insert(alone.end(), later.begin(), later.end());
    std::sort(alone.begin(), alone.end());
    const std::set<std::size_t> duplicates(later.begin(), later.end());
    std::map<std::size_t, Status> commitFailures;
    for (std::size_t i : alone) {
      if (stopped()) {
        ++notStarted_;
        continue;
      }
      finished(request_.inputs[i]);
      // Whether an earlier input wrote this output is known once its files are in place.
      if (duplicates.contains(i)) {
        commitPending(commitFailures);
        reportCommitFailures(commitFailures);
      }
      if (auto written = writtenFrom_.find(outputs_[i]); written != writtenFrom_.end()) {
        fail(i, Status::error("skipping " + request_.inputs[i] + ": its output " +
                              outputs_[i].string() + " is already written from " +
                              request_.inputs[written->second]));
        continue;
      }
      if (Status status = stage(i); !status.ok()) {
        fail(i, status);
        continue;
      }
      addPending(i, commitFailures);
      reportCommitFailures(commitFailures);
    }
    commitPending(commitFailures);
    reportCommitFailures(commitFailures);
    if (listener_.progress) listener_.progress(request_.inputs.size(), "");
    return BatchResult{.failures = std::move(failures_),
                       .converted = writtenFrom_.size(),
                       .notStarted = notStarted_};
  }

 private:
  // Converts `indices` on up to `jobs` threads, committing as it goes. Returns the failures to
  // try again alone (with one job, none: each message is already the picture's own).
  std::vector<std::size_t> runParallel(const std::vector<std::size_t>& indices) {
    const bool shared = request_.jobs > 1 && indices.size() > 1;
    std::optional<SharedPictureErrors> sharedErrors;
    if (shared) sharedErrors.emplace();
    std::vector<std::size_t> retries;
    // Staged pictures are committed as soon as enough wait, in whatever order they finish, so
    // that a slow picture does not hold the open files of all those behind it.
    std::map<std::size_t, Status> commitFailures;
    std::vector<char> leftOut(indices.size(), 0);  // set by the workers, read once they finish
    auto work = [&](std::size_t k) {
      const std::size_t i = indices[k];
      if (stopped()) {
        leftOut[k] = 1;
        return Status();
      }
      Status status = stage(i);
      if (status.ok()) {
        const std::lock_guard<std::mutex> lock(pendingMutex_);
        addPending(i, commitFailures);
      }
      return status;
    };
    auto done = [&](std::size_t k, const Status& status) {
      const std::size_t i = indices[k];
      const std::size_t next = k + 1;
      finished(next < indices.size() ? request_.inputs[indices[next]] : "");
      if (leftOut[k] != 0) ++notStarted_;
      if (status.ok()) return;
      if (shared) {
        retries.push_back(i);
      } else {
        fail(i, status);
      }
    };
    if (listener_.progress && !request_.inputs.empty()) listener_.progress(0, request_.inputs[0]);
    runInOrder(indices.size(), request_.jobs, work, done);
    commitPending(commitFailures);
    reportCommitFailures(commitFailures);
    return retries;
  }

  // Converts picture i and stages its files in staged_[i]. Safe on several threads at once for
  // different i.
  Status stage(std::size_t i) {
    const std::filesystem::path& out = outputs_[i];
    if (Status status = checkNameLengths(possibleOutputs(out, options_)); !status.ok()) {
      return status;
    }
    Result<ConvertedPicture> picture = convertToFaces(request_.inputs[i], options_);
    if (!picture.ok()) return picture.status();
    Result<FileBatch> files = stagePicture(request_.inputs[i], out, *picture, options_);
    if (!files.ok()) return files.status();
    staged_[i].emplace(std::move(*files));
    return Status();
  }

  // Picture i's files wait for the next commit, which comes now if many are waiting. Adds the
  // pictures whose files could not be put in place to `failures`. Not safe on several threads at
  // once (the parallel phase holds pendingMutex_).
  void addPending(std::size_t i, std::map<std::size_t, Status>& failures) {
    pending_.push_back(i);
    pendingFiles_ += staged_[i]->openFiles();
    if (pendingFiles_ >= maxPendingFiles_) commitPending(failures);
  }

  // Commits every waiting picture together, adding those that failed to `failures`; the others'
  // outputs count as written.
  void commitPending(std::map<std::size_t, Status>& failures) {
    if (pending_.empty()) return;
    std::vector<FileBatch*> batches;
    batches.reserve(pending_.size());
    for (std::size_t i : pending_) batches.push_back(&*staged_[i]);
    const std::vector<Status> results = commitTogether(batches);
    for (std::size_t k = 0; k < pending_.size(); ++k) {
      const std::size_t i = pending_[k];
      staged_[i].reset();
      if (results[k].ok()) {
        writtenFrom_.emplace(outputs_[i], i);
      } else {
        failures.emplace(i, results[k]);
      }
    }
    pending_.clear();
    pendingFiles_ = 0;
  }

  void reportCommitFailures(std::map<std::size_t, Status>& failures) {
    for (const auto& [i, status] : failures) fail(i, status);
    failures.clear();
  }

  bool stopped() const { return request_.stop != nullptr && request_.stop->load(); }

  // Counts one more input as finished (or, in the phase alone, taken up), `next` in hand.
  void finished(const std::string& next) {
    ++finished_;
    if (listener_.progress) listener_.progress(std::min(finished_, request_.inputs.size()), next);
  }

  void fail(std::size_t i, const Status& status) {
    failures_.push_back({request_.inputs[i], status.message()});
    if (listener_.failed) listener_.failed(failures_.back());
  }

  const BatchRequest& request_;
  const BatchListener& listener_;
  MemoryBudget budget_;
  ConvertOptions options_;  // The request's, sharing budget_.
  std::vector<std::filesystem::path> outputs_;
  std::vector<std::optional<FileBatch>> staged_;
  std::mutex pendingMutex_;
  std::vector<std::size_t> pending_;  // Staged and waiting for a commit.
  std::size_t pendingFiles_ = 0;
  std::size_t maxPendingFiles_ = kMaxPendingFiles;
  std::map<std::filesystem::path, std::size_t> writtenFrom_;  // Output -> the input written.
  std::vector<BatchFailure> failures_;
  std::size_t finished_ = 0;
  std::size_t notStarted_ = 0;
};

// The part of `failure`'s message after the input's name, or the whole message. Only wording:
// the summary names each input once, so what repeats its name ("cannot read picture IN: ") is
// left out; nothing is decided by it. It reads the text because each decoder words its own
// failures whole, with the input's name inside.
std::string reasonOf(const BatchFailure& failure) {
  const std::string named = failure.input + ": ";
  const std::size_t at = failure.message.find(named);
  if (at == std::string::npos) return failure.message;
  return failure.message.substr(at + named.size());
}

}  // namespace

BatchResult convertBatch(const BatchRequest& request, const BatchListener& listener) {
  return Batch(request, listener).run();
}

std::string batchSummary(const std::vector<BatchFailure>& failures, std::size_t total) {
  if (failures.empty()) return {};
  std::string summary = std::to_string(failures.size()) + " of " + std::to_string(total) +
                        (total == 1 ? " picture" : " pictures") + " failed: ";
  for (std::size_t i = 0; i < failures.size(); ++i) {
    if (i > 0) summary += "; ";
    summary += failures[i].input + " (" + reasonOf(failures[i]) + ")";
  }
  return summary;
}

}  // namespace vellum
