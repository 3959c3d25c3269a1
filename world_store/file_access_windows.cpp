// Windows: the calls of file_access.h over the Win32 API. Descriptors are the C runtime's, each
// wrapping a handle opened with CreateFileW, which shares the file with every other reader,
// writer and renamer, as an open on POSIX does; reads and writes go to the handle itself, so no
// text-mode translation happens. System errors become the nearest POSIX errno.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "file_access.h"

namespace file_access {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int errnoFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    default:
      return EIO;
  }
}

int failWith(DWORD error) {
  errno = errnoFor(error);
  return -1;
}

int failWithLastError() { return failWith(::GetLastError()); }

HANDLE handleOf(int descriptor) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the C runtime hands its handles out as integers.
  return reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
}

// A descriptor for handle, or -1 (the handle closed) when the C runtime has none left.
int descriptorFor(HANDLE handle, int flags) {
  if (handle == INVALID_HANDLE_VALUE) return failWithLastError();
  const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (descriptor < 0) {
    ::CloseHandle(handle);
    errno = EMFILE;
  }
  return descriptor;
}

HANDLE openHandle(const std::filesystem::path& path, DWORD access, DWORD creation, DWORD flags) {
  return ::CreateFileW(path.c_str(), access, kShareAll, nullptr, creation, flags, nullptr);
}

int fillFrom(HANDLE handle, FileStatus* status) {
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION information{};
      if (::GetFileInformationByHandle(handle, &information) == 0) return failWithLastError();
      const bool folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      status->type = folder ? FileType::kDirectory : FileType::kRegular;
      status->size =
          (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
      return 0;
    }
    case FILE_TYPE_CHAR:
      status->type = FileType::kCharacterDevice;
      return 0;
    case FILE_TYPE_PIPE:
      status->type = FileType::kFifo;
      return 0;
    default:
      status->type = FileType::kOther;
      return 0;
  }
}

// The named objects that hold folder locks, by the descriptor of the folder they lock.
std::mutex locksMutex;
std::map<int, HANDLE>& folderLocks() {
  static auto* const locks = new std::map<int, HANDLE>();
  return *locks;
}

}  // namespace

// A folder opens too, as with open(O_RDONLY), so that statusOf tells the caller what it is.
int openForReading(const std::filesystem::path& path) {
  return descriptorFor(openHandle(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS),
                       _O_RDONLY);
}

int openForWriting(const std::filesystem::path& path) {
  return descriptorFor(openHandle(path, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL), 0);
}

int createNew(const std::filesystem::path& path) {
  return descriptorFor(openHandle(path, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL), 0);
}

// Fills the last six characters of *nameTemplate (XXXXXX) until create makes something of that
// name; create answers as createNew does.
template <class Create>
int createUniquelyNamed(std::string* nameTemplate, Create create) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local std::mt19937 random{std::random_device{}()};
  if (nameTemplate->size() < 6 ||
      nameTemplate->compare(nameTemplate->size() - 6, 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = nameTemplate->size() - 6; i < nameTemplate->size(); ++i) {
      (*nameTemplate)[i] = kLetters[random() % (sizeof kLetters - 1)];
    }
    const int result = create(std::filesystem::path(*nameTemplate));
    if (result >= 0 || errno != EEXIST) return result;
  }
  return -1;
}

int createTemporary(std::string* nameTemplate) {
  return createUniquelyNamed(nameTemplate, createNew);
}

int makeTemporaryFolder(std::string* nameTemplate) {
  return createUniquelyNamed(nameTemplate, makeOwnerOnlyFolder);
}

int closeFile(int descriptor) {
  {
    std::lock_guard lock(locksMutex);
    auto held = folderLocks().find(descriptor);
    if (held != folderLocks().end()) {
      ::CloseHandle(held->second);
      folderLocks().erase(held);
    }
  }
  return ::_close(descriptor);
}

int statusOf(int descriptor, FileStatus* status) {
  HANDLE handle = handleOf(descriptor);
  if (handle == INVALID_HANDLE_VALUE) return failWith(ERROR_INVALID_HANDLE);
  return fillFrom(handle, status);
}

int statusOfPath(const std::filesystem::path& path, bool followLinks, FileStatus* status) {
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes) == 0) {
    return failWithLastError();
  }
  if (!followLinks && (attributes.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    status->type = FileType::kSymbolicLink;
    return 0;
  }
  HANDLE handle = openHandle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return failWithLastError();
  const int filled = fillFrom(handle, status);
  ::CloseHandle(handle);
  return filled;
}

std::int64_t readSome(int descriptor, void* destination, std::size_t count) {
  DWORD got = 0;
  const auto chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1U << 30));
  if (::ReadFile(handleOf(descriptor), destination, chunk, &got, nullptr) == 0) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
    return failWith(error);
  }
  return got;
}

std::int64_t readAt(int descriptor, void* destination, std::size_t count, std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const auto chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1U << 30));
  if (::ReadFile(handleOf(descriptor), destination, chunk, &got, &at) == 0) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    return failWith(error);
  }
  return got;
}

std::size_t readUpTo(int descriptor, void* destination, std::size_t count) {
  std::size_t total = 0;
  while (total < count) {
    const std::int64_t got =
        readSome(descriptor, static_cast<char*>(destination) + total, count - total);
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

int writeAll(int descriptor, const void* source, std::size_t count) {
  const char* bytes = static_cast<const char*>(source);
  while (count > 0) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1U << 30));
    if (::WriteFile(handleOf(descriptor), bytes, chunk, &written, nullptr) == 0) {
      return failWithLastError();
    }
    if (written == 0) {
      errno = EIO;
      return -1;
    }
    bytes += written;
    count -= written;
  }
  return 0;
}

int syncFile(int descriptor) {
  return ::FlushFileBuffers(handleOf(descriptor)) != 0 ? 0 : failWithLastError();
}

// A folder's entries cannot be flushed on their own on Windows; NTFS keeps them in its journal.
// The folder is still opened, so that a missing one fails as on POSIX.
int syncFolder(const std::filesystem::path& folder) {
  HANDLE handle =
      openHandle(folder, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return failWithLastError();
  ::CloseHandle(handle);
  return 0;
}

int replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0
             ? 0
             : failWithLastError();
}

// Windows swaps no two folders in one step: the caller's fallback renames them one by one.
int exchangeFolders(const std::filesystem::path&, const std::filesystem::path&) {
  errno = ENOSYS;
  return -1;
}

int removeFile(const std::filesystem::path& path) {
  return ::DeleteFileW(path.c_str()) != 0 ? 0 : failWithLastError();
}

// The new folder takes the access rules its parent passes on, as every Windows folder does.
int makeOwnerOnlyFolder(const std::filesystem::path& path) {
  return ::CreateDirectoryW(path.c_str(), nullptr) != 0 ? 0 : failWithLastError();
}

// Windows has no modes: a folder's access is its access control list, left as it is.
bool isOwnerOnly(const std::filesystem::path& /*folder*/) { return true; }
int makeOwnerOnly(const std::filesystem::path& /*folder*/) { return 0; }

bool onReadOnlyFileSystem(const std::filesystem::path& path) {
  HANDLE handle = openHandle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD flags = 0;
  const bool told = ::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags,
                                                    nullptr, 0) != 0;
  ::CloseHandle(handle);
  return told && (flags & FILE_READ_ONLY_VOLUME) != 0;
}

int openFolder(const std::filesystem::path& folder) {
  return descriptorFor(
      openHandle(folder, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS),
      _O_RDONLY);
}

// The lock is a named event of the folder's identity (its volume and file index): the first to
// create it holds the lock until it closes the event, also when it dies; whoever finds it
// existing, in this process or another, does not get the lock.
int lockWithoutWaiting(int descriptor) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(handleOf(descriptor), &information) == 0) {
    return failWithLastError();
  }
  const std::wstring name = L"Local\\vellum-world-folder-" +
                            std::to_wstring(information.dwVolumeSerialNumber) + L"-" +
                            std::to_wstring(information.nFileIndexHigh) + L"-" +
                            std::to_wstring(information.nFileIndexLow);
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  if (event == nullptr) return failWithLastError();
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(event);
    errno = EWOULDBLOCK;
    return -1;
  }
  std::lock_guard lock(locksMutex);
  folderLocks()[descriptor] = event;
  return 0;
}

// LevelDB locks the whole of db/LOCK with LockFile; a lock that cannot be taken now is held.
bool lockedByAnotherProcess(const std::filesystem::path& lockFile) {
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (::GetFileAttributesExW(lockFile.c_str(), GetFileExInfoStandard, &attributes) == 0 ||
      (attributes.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  HANDLE handle = ::CreateFileW(lockFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
  OVERLAPPED whole{};
  const bool held = ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                 MAXDWORD, MAXDWORD, &whole) == 0;
  if (!held) ::UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
  ::CloseHandle(handle);
  return held;
}

std::optional<OtherOwner> otherOwnerOf(const std::filesystem::path&) { return std::nullopt; }

std::optional<std::pair<std::uint64_t, std::uint64_t>> identityOf(
    const std::filesystem::path& path) {
  const HANDLE handle =
      openHandle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = ::GetFileInformationByHandle(handle, &information) != 0;
  ::CloseHandle(handle);
  if (!known) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>(
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow);
}

// A named event or a LockFileEx() lock keeps no owner that another process may ask for.
std::optional<LockHolder> lockHolder(const std::filesystem::path&) { return std::nullopt; }

}  // namespace file_access
