// The parts of atomic writes that are the same on every platform; the system calls are in
// atomic_file_<platform>.cpp.
#include "atomic_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "atomic_file_names.h"

namespace vellum {
namespace {

// The longest file name the file systems in use take (Linux's NAME_MAX, NTFS's limit).
constexpr std::size_t kLongestFileName = 255;

// 64-bit FNV-1a of `text`, in hex.
std::string hashName(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    // The cast keeps bytes above 0x7F from being sign-extended where char is signed, which would
    // flip the upper bits of the hash too.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  // Sixteen zero-padded digits and the terminating null.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

}  // namespace

std::string temporaryNamePrefix(const std::filesystem::path& target) {
  const std::string name = target.filename().string();
  // The whole name counts: dot, target name, mark (5) and random letters (6). A 243-byte name
  // gives 255 and is kept; one of 244 gives 256 and is hashed.
  const std::size_t length = 1 + name.size() + std::strlen(kTemporaryMark) + kRandomLetters;
  std::string prefix(1, '.');
  prefix.append(length <= kLongestFileName ? name : hashName(name));
  prefix.append(kTemporaryMark);
  return prefix;
}

Status writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  FileBatch batch;
  Status status = batch.stage(path, bytes);
  // Returning here destroys the batch, whose destructor removes the partly written temporary file.
  if (!status.ok()) return status;
  return batch.commit();
}

FileBatch::FileBatch(TemporaryFiles mode) : mode_(mode) {}

FileBatch::~FileBatch() { discard(); }

// Emptying `other` matters: its destructor runs discard(), which would otherwise close and delete
// the files this batch now holds.
FileBatch::FileBatch(FileBatch&& other) noexcept
    : mode_(other.mode_),
      staged_(std::exchange(other.staged_, {})),
      removals_(std::exchange(other.removals_, {})),
      failed_(std::move(other.failed_)) {}

FileBatch& FileBatch::operator=(FileBatch&& other) noexcept {
  if (this != &other) {
    // Files still staged here must go before the list is overwritten, or their descriptors would
    // leak.
    discard();
    mode_ = other.mode_;
    staged_ = std::exchange(other.staged_, {});
    removals_ = std::exchange(other.removals_, {});
    failed_ = std::move(other.failed_);
  }
  return *this;
}

std::size_t FileBatch::openFiles() const {
  return static_cast<std::size_t>(std::count_if(staged_.begin(), staged_.end(),
                                                [](const Staged& file) { return file.fd >= 0; }));
}

void FileBatch::removeOnCommit(const std::filesystem::path& path) { removals_.push_back(path); }

Status FileBatch::stageStream(const std::filesystem::path& path,
                              std::span<const std::uint8_t> bytes, bool standardOutput) {
  Staged file;
  file.target = path;
  // Copied because the caller's buffer need not outlive this call; `fd` stays -1, by which place()
  // recognises a stream.
  file.bytes.assign(bytes.begin(), bytes.end());
  file.standardOutput = standardOutput;
  staged_.push_back(std::move(file));
  return Status();
}

}  // namespace vellum
