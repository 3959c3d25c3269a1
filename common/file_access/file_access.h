// The system calls that files are read and written with, one file per platform
// (file_access_posix.cpp, file_access_windows.cpp; the loops over them in file_access.cpp), so
// that the code that uses them is the same everywhere and each pattern (read all, write all, open
// only a regular file) is written once. Each call answers as its POSIX namesake does: a descriptor,
// a count or 0 on success, -1 with errno set to a POSIX error code on failure (also on Windows,
// where the system's error is translated), so callers tell errors apart by errno and word them with
// std::strerror. Descriptors come from these calls only and go back through closeFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace file_access {

enum class FileType {
  kRegular,
  kDirectory,
  kSymbolicLink,
  kFifo,
  kCharacterDevice,
  kBlockDevice,
  kSocket,
  kOther,
};

struct FileStatus {
  FileType type = FileType::kOther;
  std::uint64_t size = 0;  // of a regular file
};

// Opens path read-only without waiting on it (a FIFO's writer, a device), not handed to child
// processes and never made the controlling terminal. Reads block as usual.
int openForReading(const std::filesystem::path& path);

// Why openRegularFile opened nothing.
enum class OpenRefusal {
  kNone,
  kDidNotOpen,   // the path does not open (or cannot be looked at): RegularFile::error says why
  kNotExamined,  // it opened, but its type could not be told: RegularFile::error says why
  kNotRegular,   // a folder, FIFO, socket or device: RegularFile::status says which
};

// What openRegularFile found: an open descriptor of a regular file, or why there is none.
struct RegularFile {
  int descriptor = -1;  // >= 0 when opened; the caller closes it with closeFile
  FileStatus status;    // the file's type and size; with kNotRegular, what path names instead
  OpenRefusal refusal = OpenRefusal::kNone;
  int error = 0;  // the errno of kDidNotOpen and kNotExamined

  bool ok() const { return descriptor >= 0; }
};

// Opens path (its links followed) for reading only when it names a regular file, as an open
// would open it (waiting as an open does, for another process's lease say). Anything else is
// refused at once, before it is opened for reading: no FIFO's writer is met or waited for, no
// device is read, no pipe server sees a client. Reads block as usual.
RegularFile openRegularFile(const std::filesystem::path& path);

// Opens the existing file at path write-only (a FIFO waits for its reader, as with open).
int openForWriting(const std::filesystem::path& path);

// Creates path write-only, failing with EEXIST when anything is there (also a link); mode 0644.
int createNew(const std::filesystem::path& path);

// Creates a new file whose name is *nameTemplate with its last six characters (XXXXXX) made
// unique, writes that name back, and opens it for writing, readable by its owner only.
int createTemporary(std::string* nameTemplate);

// Creates a file in folder that has no name (O_TMPFILE): no one can see or open it, and it goes
// when it is closed (also when the process dies) unless nameUnnamed gave it a name first. Open
// for writing, readable by its owner only once named. -1 with errno where the platform or the
// file system has no such files (EOPNOTSUPP, EISDIR, ENOSYS; always on Windows).
int createUnnamed(const std::filesystem::path& folder);

// Gives the file that createUnnamed made a name of its folder, as createTemporary names files
// (never replacing anything there, also not a link), and writes that name back.
int nameUnnamed(int descriptor, std::string* nameTemplate);

// Creates a new folder named as createTemporary names files, readable by its owner only.
int makeTemporaryFolder(std::string* nameTemplate);

int closeFile(int descriptor);

// Closes a descriptor when it goes out of scope (nothing for a negative one).
class DescriptorCloser {
 public:
  explicit DescriptorCloser(int descriptor) : descriptor_(descriptor) {}
  ~DescriptorCloser() {
    if (descriptor_ >= 0) closeFile(descriptor_);
  }
  DescriptorCloser(const DescriptorCloser&) = delete;
  DescriptorCloser& operator=(const DescriptorCloser&) = delete;

 private:
  int descriptor_;
};

// The type and size of an open file.
int statusOf(int descriptor, FileStatus* status);

// The type and size of what path names, following a last symbolic link or not.
int statusOfPath(const std::filesystem::path& path, bool followLinks, FileStatus* status);

// One read of at most count bytes (retried when a signal interrupts it): the bytes read, 0 at
// the end of the file.
std::int64_t readSome(int descriptor, void* destination, std::size_t count);

// As readSome, from offset, leaving the file position alone where the platform can.
std::int64_t readAt(int descriptor, void* destination, std::size_t count, std::uint64_t offset);

// Reads until count bytes arrived, the file ended or a read failed: the bytes read. When fewer
// than count arrived, errno is 0 if the file ended, the read's error if one failed.
std::size_t readUpTo(int descriptor, void* destination, std::size_t count);

// As readUpTo, from offset on (with readAt's reads).
std::size_t readUpToAt(int descriptor, void* destination, std::size_t count, std::uint64_t offset);

// One write of at most count bytes (retried when a signal interrupts it): the bytes written.
std::int64_t writeSome(int descriptor, const void* source, std::size_t count);

// Writes all count bytes; -1 with errno set when it cannot (EIO when a write made no progress).
int writeAll(int descriptor, const void* source, std::size_t count);

// Makes what was written to the file durable on disk.
int syncFile(int descriptor);

// Makes the folder's entries (files created, renamed or removed in it) durable on disk.
int syncFolder(const std::filesystem::path& folder);

// Renames from to to in one step, replacing a file there.
int replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

int removeFile(const std::filesystem::path& path);

// Swaps the folders (or files) a and b in one step, both of which must exist: 0, or -1 with
// errno (EINVAL, ENOSYS or EOPNOTSUPP where the file system or the platform cannot).
int exchangeFolders(const std::filesystem::path& a, const std::filesystem::path& b);

// Creates the folder path (its parent must exist) readable by its owner only; EEXIST when
// anything is there.
int makeOwnerOnlyFolder(const std::filesystem::path& path);

// Whether the folder already is readable by its owner only (mode 0700), and making it so.
bool isOwnerOnly(const std::filesystem::path& folder);
int makeOwnerOnly(const std::filesystem::path& folder);

// Whether path lies on a file system mounted read-only; false when that cannot be told.
bool onReadOnlyFileSystem(const std::filesystem::path& path);

// Opens a folder, to hold a lock on it.
int openFolder(const std::filesystem::path& folder);

// Takes an exclusive lock on the folder opened as descriptor, without waiting, held until the
// descriptor is closed: EWOULDBLOCK when another descriptor (of any process) holds it; ENOLCK,
// EOPNOTSUPP or EINVAL where the file system has no such locks.
int lockWithoutWaiting(int descriptor);

// The owner of a folder that belongs to another user than this process's, by name (or number),
// and this process's user.
struct OtherOwner {
  std::string owner;
  std::string user;
};

// Who owns folder when that is another user than this process's; nothing when it is this
// process's user or cannot be told (on Windows, where folders keep no such single owner).
std::optional<OtherOwner> otherOwnerOf(const std::filesystem::path& folder);

// Which file path names, as the file system tells files apart (device and inode, or volume and
// file index); nothing when there is no such file.
std::optional<std::pair<std::uint64_t, std::uint64_t>> identityOf(
    const std::filesystem::path& path);

// Whether another process holds the lock LevelDB takes on lockFile (db/LOCK); false when the
// file is missing or a link.
bool lockedByAnotherProcess(const std::filesystem::path& lockFile);

// The process holding a lock, as the system tells it.
struct LockHolder {
  long processId = 0;
  std::string program;  // its command name; empty when it cannot be read
};

// The process that holds a lock on the file or folder at path: LevelDB's lock on db/LOCK (an
// fcntl() lock, asked with F_GETLK) or the world folder's flock() lock (found in /proc/locks by
// the folder's device and inode). Nothing when no lock is held, when the holder is not visible
// from this process, or when the system cannot tell (on Windows, whose locks keep no owner).
std::optional<LockHolder> lockHolder(const std::filesystem::path& path);

}  // namespace file_access
