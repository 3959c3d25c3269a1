// Reading a whole regular file with a cap on its size, without ever blocking on a FIFO or
// reading from a device.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vellum {

// How far readCappedFile() reads.
enum class CappedRead {
  // To the file's end, however it grew since it was opened: more than the cap is refused.
  kToEnd,
  // Up to the size the file had when it was opened, fewer bytes if it shrank meanwhile.
  kSizeSeen,
};

// Why readCappedFile() read nothing.
enum class CappedFileFault {
  kOpen,        // it did not open: `error` holds errno
  kStat,        // fstat() failed: `error` holds errno
  kNotRegular,  // a directory, FIFO, device or socket; nothing was read from it
  kTooLarge,    // more than the cap: `size` is the size seen, or read so far
  kRead,        // read() failed: `error` holds errno
};

struct CappedFileError {
  CappedFileFault fault = CappedFileFault::kOpen;
  int error = 0;             // the errno of kOpen, kStat and kRead
  bool isDirectory = false;  // with kNotRegular: it is a directory
  std::uint64_t size = 0;    // with kTooLarge
};

// What readCappedFile() found: the bytes and the size the file had when it was opened, or why
// it could not be read (bytes then empty).
struct CappedFile {
  std::string bytes;
  std::uint64_t sizeSeen = 0;
  std::optional<CappedFileError> error;

  bool ok() const { return !error.has_value(); }
};

// Reads the regular file at `path` under `rule`, refusing one of more than `cap` bytes (by its
// size when opened, and with CappedRead::kToEnd also by what is read) before reading it.
// Opens without blocking and refuses anything but a regular file before reading a byte.
// Callers word the errors themselves, from CappedFile::error.
CappedFile readCappedFile(const std::filesystem::path& path, std::uint64_t cap, CappedRead rule);

}  // namespace vellum
