// Windows: named temporary files only, each held open without sharing its deletion (so that no
// other writer's clean-up removes it while it lives), flushed with FlushFileBuffers and renamed
// over its target through its own handle. A stream target is standard output only: Windows has
// no FIFOs in the file system.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "atomic_file.h"
#include "atomic_file_names.h"
#include "file_access.h"

namespace vellum {
namespace {

std::string systemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message =
      length != 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && std::strchr("\r\n .", message.back()) != nullptr) message.pop_back();
  return message;
}

std::string describe(const std::filesystem::path& path, const std::string& what, DWORD error) {
  return "cannot write " + path.string() + ": " + what + ": " + systemMessage(error);
}

std::filesystem::path directoryOf(const std::filesystem::path& target) {
  std::filesystem::path directory = target.parent_path();
  return directory.empty() ? std::filesystem::path(".") : directory;
}

HANDLE handleOf(int fd) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the C runtime hands its handles out as integers.
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// A new file in `directory` named `prefix` and six random characters, open for writing with
// delete access and shared for reading only; an empty path (and -1) when none could be made.
std::filesystem::path newTemporaryFile(const std::filesystem::path& directory,
                                       const std::string& prefix, int* fd, DWORD* error) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (std::size_t i = 0; i < kRandomLetters; ++i) {
      name += kLetters[random() % (sizeof(kLetters) - 1)];
    }
    std::filesystem::path path = directory / name;
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      *fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
      if (*fd < 0) {
        ::CloseHandle(handle);
        ::DeleteFileW(path.c_str());
        *error = ERROR_TOO_MANY_OPEN_FILES;
        return {};
      }
      return path;
    }
    *error = ::GetLastError();
    if (*error != ERROR_FILE_EXISTS && *error != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

// Removes `directory`'s temporary files beginning with one of `prefixes` that no live writer
// holds open (those refuse to be deleted).
void removeStaleTemporaries(const std::filesystem::path& directory,
                            const std::set<std::string>& prefixes) {
  if (prefixes.empty()) return;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.size() <= kRandomLetters ||
        !prefixes.contains(name.substr(0, name.size() - kRandomLetters))) {
      continue;
    }
    if (entry->is_regular_file(error)) ::DeleteFileW(entry->path().c_str());
  }
}

// The system's own words for a failed write: file_access leaves its error in GetLastError.
Status writeAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& target) {
  if (file_access::writeAll(fd, bytes.data(), bytes.size()) != 0) {
    return Status::error(describe(target, "write failed", ::GetLastError()));
  }
  return Status();
}

// Renames the open file `fd` to `target`, replacing what is there.
bool renameOver(int fd, const std::filesystem::path& target, DWORD* error) {
  const std::wstring name = std::filesystem::absolute(target).wstring();
  std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, name.data(), name.size() * sizeof(wchar_t));
  if (::SetFileInformationByHandle(handleOf(fd), FileRenameInfo, rename,
                                   static_cast<DWORD>(buffer.size())) != 0) {
    return true;
  }
  *error = ::GetLastError();
  return false;
}

}  // namespace

Status FileBatch::stage(const std::filesystem::path& given, std::span<const std::uint8_t> bytes) {
  if (given == "-") return stageStream(given, bytes, true);
  std::error_code error;
  std::filesystem::path path = given;
  const std::filesystem::file_status link = std::filesystem::symlink_status(given, error);
  if (std::filesystem::is_symlink(link)) {
    const std::filesystem::file_status followed = std::filesystem::status(given, error);
    if (!std::filesystem::is_regular_file(followed)) {
      return Status::error("cannot write " + given.string() +
                           ": it is a symbolic link to something other than a regular file; "
                           "refusing to replace the link");
    }
    path = std::filesystem::canonical(given, error);
    if (error) return Status::error("cannot write " + given.string() + ": cannot follow the link");
  } else if (std::filesystem::exists(link) && !std::filesystem::is_regular_file(link) &&
             !std::filesystem::is_directory(link)) {
    return Status::error("cannot write " + given.string() + ": it is not a regular file");
  }
  if (path.filename().empty()) {
    return Status::error("cannot write " + path.string() + ": not a file name");
  }
  const std::filesystem::path directory = directoryOf(path);
  const std::string prefix = temporaryNamePrefix(path);
  removeStaleTemporaries(directory, {prefix});
  Staged file;
  file.target = path;
  DWORD failure = 0;
  file.named = newTemporaryFile(directory, prefix, &file.fd, &failure);
  if (file.named.empty()) {
    return Status::error(describe(path, "cannot create a temporary file", failure));
  }
  staged_.push_back(std::move(file));
  return writeAll(staged_.back().fd, bytes, path);
}

Status FileBatch::place(Staged& file) {
  if (file.fd < 0) {
    // Only standard output is staged as a stream here.
    std::fflush(stdout);
    return writeAll(_fileno(stdout), file.bytes, "standard output");
  }
  DWORD error = 0;
  if (!renameOver(file.fd, file.target, &error)) {
    return Status::error(describe(file.target, "cannot replace it", error));
  }
  file.named.clear();
  return Status();
}

Status FileBatch::placeAll() {
  for (const std::filesystem::path& path : removals_) {
    std::error_code error;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) {
      ::DeleteFileW(path.c_str());
    }
  }
  removals_.clear();
  for (std::size_t i = 0; i < staged_.size(); ++i) {
    Status placed = place(staged_[i]);
    if (!placed.ok()) {
      for (std::size_t done = 0; done < i; ++done) {
        if (staged_[done].fd >= 0) {
          ::_close(staged_[done].fd);
          ::DeleteFileW(staged_[done].target.c_str());
        }
      }
      staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(i));
      discard();
      return placed;
    }
  }
  for (const Staged& file : staged_) {
    if (file.fd >= 0) ::_close(file.fd);
  }
  staged_.clear();
  return Status();
}

Status FileBatch::commit() {
  FileBatch* self = this;
  return commitTogether(std::span(&self, 1)).front();
}

// Closing a temporary file that was never put in place, then deleting it by name: it was held
// without delete sharing, so no one else could have taken its name meanwhile.
void FileBatch::discard() {
  for (const Staged& file : staged_) {
    if (file.fd >= 0) ::_close(file.fd);
    if (!file.named.empty()) ::DeleteFileW(file.named.c_str());
  }
  staged_.clear();
  removals_.clear();
}

std::vector<Status> commitTogether(std::span<FileBatch* const> batches) {
  for (FileBatch* batch : batches) {
    for (const FileBatch::Staged& file : batch->staged_) {
      if (file.fd < 0 || !batch->failed_.ok()) continue;
      if (::FlushFileBuffers(handleOf(file.fd)) == 0) {
        batch->failed_ = Status::error(describe(file.target, "flush failed", ::GetLastError()));
      }
    }
  }
  std::map<std::filesystem::path, std::set<std::string>> leftovers;
  for (FileBatch* batch : batches) {
    for (const std::filesystem::path& path : batch->removals_) {
      leftovers[directoryOf(path)].insert(temporaryNamePrefix(path));
    }
  }
  for (const auto& [directory, prefixes] : leftovers) removeStaleTemporaries(directory, prefixes);
  std::vector<Status> results;
  for (FileBatch* batch : batches) {
    Status status = std::exchange(batch->failed_, Status());
    if (status.ok()) status = batch->placeAll();
    batch->discard();
    results.push_back(std::move(status));
  }
  return results;
}

}  // namespace vellum
