#pragma once

#include <leveldb/env.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace vellum::testing {

// The kinds of file operation FaultyEnv counts and can make fail.
enum class FileOperation {
  kWrite,  // appending to or flushing a file, creating one for writing, renaming one
  kSync,   // syncing a file to disk
  kRead,   // reading a file, opening one for reading
};

// A LevelDB environment that hands every operation to another environment, counts the file
// operations of each kind, and makes the operations of one kind fail with an I/O error once a
// chosen number of them went through. A failed operation does nothing: a failed append writes
// no byte, a failed flush leaves the buffered bytes where they were. Thread-safe: LevelDB's
// background thread goes through it as well.
class FaultyEnv : public leveldb::EnvWrapper {
 public:
  explicit FaultyEnv(leveldb::Env* target = leveldb::Env::Default());
  ~FaultyEnv() override;

  // Lets the next `allowed` operations of kind through and fails the `failing` ones after them
  // (by default every one, until heal()); later ones go through again, as after a passing
  // fault of the disk. Restarts every count at zero. Only one kind fails at a time.
  void failAfter(FileOperation kind, std::uint64_t allowed, std::uint64_t failing = UINT64_MAX);

  // Stops failing operations.
  void heal();

  // Operations of kind seen since construction or the last failAfter(), failed ones included.
  [[nodiscard]] std::uint64_t count(FileOperation kind) const;

  // Operations failed since the last failAfter().
  [[nodiscard]] std::uint64_t failures() const { return failures_; }

  // Counts one operation of kind on fileName: OK when it may go on, an I/O error naming the file
  // when it is to fail. Used by the file objects this environment hands out.
  leveldb::Status admit(FileOperation kind, const std::string& fileName);

  leveldb::Status NewSequentialFile(const std::string& fileName,
                                    leveldb::SequentialFile** result) override;
  leveldb::Status NewRandomAccessFile(const std::string& fileName,
                                      leveldb::RandomAccessFile** result) override;
  leveldb::Status NewWritableFile(const std::string& fileName,
                                  leveldb::WritableFile** result) override;
  leveldb::Status NewAppendableFile(const std::string& fileName,
                                    leveldb::WritableFile** result) override;
  leveldb::Status RenameFile(const std::string& from, const std::string& to) override;

 private:
  static constexpr std::size_t kKinds = 3;

  mutable std::mutex mutex_;
  std::array<std::uint64_t, kKinds> counts_{};
  bool armed_ = false;
  FileOperation failingKind_ = FileOperation::kWrite;
  std::uint64_t allowed_ = 0;
  std::uint64_t failing_ = 0;
  std::atomic<std::uint64_t> failures_ = 0;
};

}  // namespace vellum::testing
