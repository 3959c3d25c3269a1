// How a pixel file's path, as callers give it, names a file: one file per platform
// (pixel_file_posix.cpp, pixel_file_windows.cpp). The file is then opened and read through
// file_access.h.
#pragma once

#include <filesystem>
#include <string>

namespace vellum::pixel_file_access {

// The file path names: its bytes on POSIX, UTF-8 on Windows. Empty when it names no file (a NUL
// byte, or on Windows bytes that are not UTF-8).
std::filesystem::path pathOf(const std::string& path);

}  // namespace vellum::pixel_file_access
