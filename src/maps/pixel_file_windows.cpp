// Windows: PixelFile's file opened only when it is a regular file on a disk, and read.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "pixel_file_access.h"

namespace vellum::pixel_file_access {
namespace {

std::wstring widened(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), length);
  return wide;
}

// The handle that travels as a FileHandle.
HANDLE handleOf(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);  // NOLINT(performance-no-int-to-ptr): it was a HANDLE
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

}  // namespace

// A plain open's sharing: other readers, writers and renamers go on as with any open. Only what
// GetFileType calls a disk file that is no folder is kept; a path that names a device or a pipe
// is refused by its name, before anything is opened, so no server on a pipe's other side sees a
// client arrive.
FileHandle openRegularFile(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return kNoFile;
  if (namesDeviceOrPipe(path) || namesReservedDevice(path)) return kNoFile;
  const std::wstring wide = widened(path);
  if (wide.empty()) return kNoFile;
  HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kNoFile;
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileType(file) != FILE_TYPE_DISK ||
      ::GetFileInformationByHandle(file, &information) == 0 ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(file);
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(file);
}

std::streamsize readFully(FileHandle file, char* destination, std::streamsize count) {
  std::streamsize total = 0;
  while (total < count) {
    const auto chunk = static_cast<DWORD>(std::min<std::streamsize>(count - total, 1 << 30));
    DWORD got = 0;
    if (::ReadFile(handleOf(file), destination + total, chunk, &got, nullptr) == 0 || got == 0) {
      break;
    }
    total += got;
  }
  return total;
}

void closeFile(FileHandle file) { ::CloseHandle(handleOf(file)); }

}  // namespace vellum::pixel_file_access
