// Windows: the calls of file_access.h over the Win32 API. Descriptors are the C runtime's, each
// wrapping a handle opened with CreateFileW, which shares the file with every other reader,
// writer and renamer, as an open on POSIX does; reads and writes go to the handle itself, so no
// text-mode translation happens. System errors become the nearest POSIX errno.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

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

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// Whether the last part of path is one of the names Windows gives its devices in every folder
// (CON, NUL, COM1, ... with any extension).
bool namesReservedDevice(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/:");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (equalsIgnoringCase(name, device)) return true;
  }
  return name.size() == 4 &&
         (equalsIgnoringCase(name.substr(0, 3), "COM") ||
          equalsIgnoringCase(name.substr(0, 3), "LPT")) &&
         name[3] >= '0' && name[3] <= '9';
}

// Whether path names something in the device namespace (\\.\..., \\?\ other than a drive or a
// share) or a named pipe (\\host\pipe\...), which opening would connect to.
bool namesDeviceOrPipe(std::string_view path) {
  if (path.size() < 4 || !isSeparator(path[0]) || !isSeparator(path[1])) return false;
  if (path[2] == '.' && isSeparator(path[3])) return true;
  if (path[2] == '?' && isSeparator(path[3])) {
    const std::string_view rest = path.substr(4);
    const bool drive =
        rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':';
    const bool share =
        rest.size() >= 4 && equalsIgnoringCase(rest.substr(0, 3), "UNC") && isSeparator(rest[3]);
    return !drive && !share;
  }
  const std::size_t hostEnd = path.find_first_of("\\/", 2);
  if (hostEnd == std::string_view::npos) return false;
  std::string_view share = path.substr(hostEnd + 1);
  share = share.substr(0, share.find_first_of("\\/"));
  return equalsIgnoringCase(share, "pipe");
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

// Only what GetFileType calls a disk file that is no folder is kept; a path that names a device or
// a pipe is refused by its name, before anything is opened, so no server on a pipe's other side
// sees a client arrive.
RegularFile openRegularFile(const std::filesystem::path& path) {
  RegularFile file;
  if (path.empty() || path.native().find(L'\0') != std::wstring::npos) {
    file.refusal = OpenRefusal::kDidNotOpen;
    file.error = path.empty() ? ENOENT : EINVAL;
    return file;
  }
  // The names of devices and pipes are ASCII: the rest of the name need not be narrowed.
  std::string name;
  for (const wchar_t c : path.native()) name.push_back(c < 0x80 ? static_cast<char>(c) : '_');
  if (namesDeviceOrPipe(name) || namesReservedDevice(name)) {
    file.refusal = OpenRefusal::kNotRegular;
    file.status.type = namesReservedDevice(name) ? FileType::kCharacterDevice : FileType::kOther;
    return file;
  }
  const int descriptor = openForReading(path);
  if (descriptor < 0) {
    file.refusal = OpenRefusal::kDidNotOpen;
    file.error = errno;
    return file;
  }
  if (statusOf(descriptor, &file.status) != 0) {
    file.refusal = OpenRefusal::kNotExamined;
    file.error = errno;
  } else if (file.status.type != FileType::kRegular) {
    file.refusal = OpenRefusal::kNotRegular;
  } else {
    file.descriptor = descriptor;
    return file;
  }
  closeFile(descriptor);
  return file;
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

int createUnnamed(const std::filesystem::path& /*folder*/) {
  errno = ENOSYS;
  return -1;
}

int nameUnnamed(int /*descriptor*/, std::string* /*nameTemplate*/) {
  errno = ENOSYS;
  return -1;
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

std::int64_t writeSome(int descriptor, const void* source, std::size_t count) {
  DWORD written = 0;
  const auto chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1U << 30));
  if (::WriteFile(handleOf(descriptor), source, chunk, &written, nullptr) == 0) {
    return failWithLastError();
  }
  return written;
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
