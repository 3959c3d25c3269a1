// Windows: a pixel file's path is UTF-8, widened for the system.
#include <windows.h>

#include "pixel_file_access.h"

namespace vellum::pixel_file_access {

std::filesystem::path pathOf(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return {};
  // This call only measures. Given an explicit length it counts no terminator, so the six UTF-8
  // bytes of "é.bin" give 5 wide characters, exactly what wide must hold. Bytes that are not UTF-8
  // give 0.
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                           static_cast<int>(path.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                        wide.data(), length);
  return wide;
}

}  // namespace vellum::pixel_file_access
