/*
 * Wraps a LevelDB Env so that chosen reads, writes or syncs fail with an IOError. Opening or
 * renaming a file first asks admit, and the file objects handed back ask it again for their reads,
 * appends, flushes and syncs; of these, only an admitted call reaches the target. They share one
 * set of counters and one armed failure under the mutex, so counts run across files and threads.
 * The file objects keep a reference to the environment, which must outlive them.
 */
#include "faulty_env.h"

#include <memory>
#include <utility>

namespace vellum::testing {
namespace {

// The enumerator's value is the slot in counts_, so a new kind needs a slot of its own there.
std::size_t indexOf(FileOperation kind) { return static_cast<std::size_t>(kind); }

class FaultySequentialFile : public leveldb::SequentialFile {
 public:
  FaultySequentialFile(FaultyEnv& env, std::string name, leveldb::SequentialFile* target)
      : env_(env), name_(std::move(name)), target_(target) {}

  leveldb::Status Read(size_t count, leveldb::Slice* result, char* scratch) override {
    leveldb::Status status = env_.admit(FileOperation::kRead, name_);
    if (!status.ok()) return status;
    return target_->Read(count, result, scratch);
  }
  // Skipping is neither counted nor failed, so it does not shift the position of later reads.
  leveldb::Status Skip(uint64_t count) override { return target_->Skip(count); }

 private:
  FaultyEnv& env_;
  std::string name_;
  std::unique_ptr<leveldb::SequentialFile> target_;
};

class FaultyRandomAccessFile : public leveldb::RandomAccessFile {
 public:
  FaultyRandomAccessFile(FaultyEnv& env, std::string name, leveldb::RandomAccessFile* target)
      : env_(env), name_(std::move(name)), target_(target) {}

  leveldb::Status Read(uint64_t offset, size_t count, leveldb::Slice* result,
                       char* scratch) const override {
    leveldb::Status status = env_.admit(FileOperation::kRead, name_);
    if (!status.ok()) return status;
    return target_->Read(offset, count, result, scratch);
  }

 private:
  FaultyEnv& env_;
  std::string name_;
  std::unique_ptr<leveldb::RandomAccessFile> target_;
};

class FaultyWritableFile : public leveldb::WritableFile {
 public:
  FaultyWritableFile(FaultyEnv& env, std::string name, leveldb::WritableFile* target)
      : env_(env), name_(std::move(name)), target_(target) {}

  leveldb::Status Append(const leveldb::Slice& data) override {
    // A refused append passes nothing on, so not even part of data reaches the target file.
    leveldb::Status status = env_.admit(FileOperation::kWrite, name_);
    if (!status.ok()) return status;
    return target_->Append(data);
  }
  leveldb::Status Flush() override {
    // A flush counts as a write, so a limit on writes has to allow for flushes, opens and renames
    // too.
    leveldb::Status status = env_.admit(FileOperation::kWrite, name_);
    if (!status.ok()) return status;
    return target_->Flush();
  }
  leveldb::Status Sync() override {
    leveldb::Status status = env_.admit(FileOperation::kSync, name_);
    if (!status.ok()) return status;
    return target_->Sync();
  }
  // Closing always goes through: LevelDB closes files in destructors and ignores the answer.
  leveldb::Status Close() override { return target_->Close(); }

 private:
  FaultyEnv& env_;
  std::string name_;
  std::unique_ptr<leveldb::WritableFile> target_;
};

}  // namespace

FaultyEnv::FaultyEnv(leveldb::Env* target) : leveldb::EnvWrapper(target) {}

FaultyEnv::~FaultyEnv() = default;

// Counting starts again from zero here. With allowed 2 and failing 1, calls 0 and 1 of that kind
// pass, call 2 fails and call 3 passes again.
void FaultyEnv::failAfter(FileOperation kind, std::uint64_t allowed, std::uint64_t failing) {
  std::lock_guard lock(mutex_);
  counts_.fill(0);
  failures_ = 0;
  armed_ = true;
  failingKind_ = kind;
  allowed_ = allowed;
  failing_ = failing;
}

// Counts keep rising afterwards, and failures_ keeps its value until the next failAfter.
void FaultyEnv::heal() {
  std::lock_guard lock(mutex_);
  armed_ = false;
}

std::uint64_t FaultyEnv::count(FileOperation kind) const {
  std::lock_guard lock(mutex_);
  return counts_[indexOf(kind)];
}

leveldb::Status FaultyEnv::admit(FileOperation kind, const std::string& fileName) {
  std::lock_guard lock(mutex_);
  // A call is counted even when it is then refused; otherwise seen would stay at allowed_ and the
  // run of failures would not end.
  std::uint64_t seen = counts_[indexOf(kind)]++;
  // seen >= allowed_ is tested first because the subtraction is unsigned and would wrap. Comparing
  // the difference, not allowed_ + failing_, keeps a huge failing_ from overflowing.
  if (armed_ && kind == failingKind_ && seen >= allowed_ && seen - allowed_ < failing_) {
    ++failures_;
    return leveldb::Status::IOError(fileName, "injected fault");
  }
  return leveldb::Status::OK();
}

leveldb::Status FaultyEnv::NewSequentialFile(const std::string& fileName,
                                             leveldb::SequentialFile** result) {
  *result = nullptr;
  leveldb::Status status = admit(FileOperation::kRead, fileName);
  if (!status.ok()) return status;
  leveldb::SequentialFile* file = nullptr;
  status = target()->NewSequentialFile(fileName, &file);
  // The wrapper owns the target's file and is made only when the open succeeded; on failure the
  // caller's pointer stays null.
  if (status.ok()) *result = new FaultySequentialFile(*this, fileName, file);
  return status;
}

leveldb::Status FaultyEnv::NewRandomAccessFile(const std::string& fileName,
                                               leveldb::RandomAccessFile** result) {
  *result = nullptr;
  leveldb::Status status = admit(FileOperation::kRead, fileName);
  if (!status.ok()) return status;
  leveldb::RandomAccessFile* file = nullptr;
  status = target()->NewRandomAccessFile(fileName, &file);
  if (status.ok()) *result = new FaultyRandomAccessFile(*this, fileName, file);
  return status;
}

leveldb::Status FaultyEnv::NewWritableFile(const std::string& fileName,
                                           leveldb::WritableFile** result) {
  *result = nullptr;
  leveldb::Status status = admit(FileOperation::kWrite, fileName);
  if (!status.ok()) return status;
  leveldb::WritableFile* file = nullptr;
  status = target()->NewWritableFile(fileName, &file);
  if (status.ok()) *result = new FaultyWritableFile(*this, fileName, file);
  return status;
}

leveldb::Status FaultyEnv::NewAppendableFile(const std::string& fileName,
                                             leveldb::WritableFile** result) {
  *result = nullptr;
  leveldb::Status status = admit(FileOperation::kWrite, fileName);
  if (!status.ok()) return status;
  leveldb::WritableFile* file = nullptr;
  status = target()->NewAppendableFile(fileName, &file);
  if (status.ok()) *result = new FaultyWritableFile(*this, fileName, file);
  return status;
}

leveldb::Status FaultyEnv::RenameFile(const std::string& from, const std::string& to) {
  // Refused under the new name and before the target is called, so both names keep what they held.
  leveldb::Status status = admit(FileOperation::kWrite, to);
  if (!status.ok()) return status;
  return target()->RenameFile(from, to);
}

}  // namespace vellum::testing
