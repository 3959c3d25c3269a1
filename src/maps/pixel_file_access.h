// The system calls behind PixelFile, one file per platform (pixel_file_posix.cpp,
// pixel_file_windows.cpp).
#pragma once

#include <cstdint>
#include <ios>
#include <string>

namespace vellum::pixel_file_access {

// An open file as the platform names it: a descriptor on POSIX, a HANDLE on Windows.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// Opens path (a byte string; UTF-8 on Windows) for reading as PixelFile promises: only a regular
// file, after following links, as a plain open would open it; kNoFile for anything else (a
// directory, FIFO, socket, pipe or device is never opened for reading) and for a path that does
// not open.
FileHandle openRegularFile(const std::string& path);

// Reads until count bytes arrived, the file ended or a read failed; returns the bytes read.
std::streamsize readFully(FileHandle file, char* destination, std::streamsize count);

void closeFile(FileHandle file);

}  // namespace vellum::pixel_file_access
