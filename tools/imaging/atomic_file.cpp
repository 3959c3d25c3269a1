#include "atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace vellum {
namespace {

std::string describe(const std::filesystem::path& path, const std::string& what, int error) {
  return "cannot write " + path.string() + ": " + what + ": " + std::strerror(error);
}

// The process's file mode creation mask, read once (reading it means setting it briefly).
mode_t processUmask() {
  static const mode_t mask = [] {
    const mode_t current = umask(0077);
    umask(current);
    return current;
  }();
  return mask;
}

// Writes `bytes` to a new temporary file beside `target` and returns its path. On error nothing
// is left behind.
Result<std::filesystem::path> writeTemporary(const std::filesystem::path& target,
                                             std::span<const std::uint8_t> bytes) {
  if (target.filename().empty()) {
    return Status::error("cannot write " + target.string() + ": not a file name");
  }
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  std::string name = (directory / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  const int fd = mkstemp(name.data());
  if (fd < 0) return Status::error(describe(target, "cannot create a temporary file", errno));
  const std::filesystem::path temporary = name;

  auto fail = [&](const char* what) {
    const int error = errno;
    close(fd);
    unlink(temporary.c_str());
    return Status::error(describe(target, what, error));
  };
  const std::uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail("write failed");
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  // mkstemp creates files readable by the owner only; give them the usual permissions.
  if (fchmod(fd, 0666 & ~processUmask()) != 0) return fail("cannot set permissions");
  if (fsync(fd) != 0) return fail("flush failed");
  if (close(fd) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return Status::error(describe(target, "close failed", error));
  }
  return temporary;
}

}  // namespace

Status writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  FileBatch batch;
  Status status = batch.stage(path, bytes);
  if (!status.ok()) return status;
  return batch.commit();
}

FileBatch::~FileBatch() { removeTemporaries(); }

Status FileBatch::stage(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  Result<std::filesystem::path> temporary = writeTemporary(path, bytes);
  if (!temporary.ok()) return temporary.status();
  staged_.push_back({std::move(temporary).value(), path});
  return Status();
}

Status FileBatch::commit() {
  for (std::size_t i = 0; i < staged_.size(); ++i) {
    if (std::rename(staged_[i].temporary.c_str(), staged_[i].target.c_str()) != 0) {
      const int error = errno;
      for (std::size_t done = 0; done < i; ++done) unlink(staged_[done].target.c_str());
      // The temporaries from i on are still there; the destructor removes them.
      staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(i));
      return Status::error(describe(staged_.front().target, "cannot replace it", error));
    }
  }
  staged_.clear();
  return Status();
}

void FileBatch::removeTemporaries() {
  for (const Staged& file : staged_) unlink(file.temporary.c_str());
  staged_.clear();
}

}  // namespace vellum
