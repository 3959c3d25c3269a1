#include "world_folder.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "file_access.h"
#include "storage_errors.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void refuse(const fs::path& worldDir, const std::string& reason) {
  throw worldError(worldDir, reason);
}

bool onReadOnlyFileSystem(const fs::path& folder) {
  return file_access::onReadOnlyFileSystem(folder);
}

// Sets folder's mode to 0700 unless it already is.
void setOwnerOnly(const fs::path& folder) {
  if (file_access::isOwnerOnly(folder)) return;
  if (file_access::makeOwnerOnly(folder) != 0) {
    std::string reason = errno == EROFS ? "it is on a read-only file system" : std::strerror(errno);
    throw StorageError("world folder " + folder.string() +
                       ": cannot make it readable by its owner only: " + reason);
  }
}

// Creates worldDir readable by its owner only; its missing parents get the usual modes.
void createFolder(const fs::path& worldDir) {
  std::error_code error;
  if (worldDir.has_parent_path()) fs::create_directories(worldDir.parent_path(), error);
  if (error) refuse(worldDir, "cannot create its parent folders: " + error.message());
  if (file_access::makeOwnerOnlyFolder(worldDir) != 0 && errno != EEXIST) {
    std::string reason = errno == EROFS ? "it would be on a read-only file system"
                                        : std::string(std::strerror(errno));
    refuse(worldDir, "cannot create it: " + reason);
  }
}

bool isEmptyFolder(const fs::path& folder) {
  std::error_code error;
  return fs::directory_iterator(folder, error) == fs::directory_iterator() && !error;
}

}  // namespace

std::unique_ptr<WorldFolder> WorldFolder::take(const fs::path& worldDir, Purpose purpose) {
  std::error_code error;
  fs::file_status status = fs::status(worldDir, error);
  bool created = false;
  if (!fs::exists(status)) {
    if (purpose == Purpose::kRepair)
      refuse(worldDir, "holds no database to repair (no such folder)");
    createFolder(worldDir);
    created = true;
  } else if (!fs::is_directory(status)) {
    refuse(worldDir, "not a folder");
  }
  if (!created && onReadOnlyFileSystem(worldDir)) {
    refuse(worldDir,
           "it is on a read-only file system, and LevelDB writes to a world even to read it (its "
           "lock and its log); copy the world to a writable place; the world was not changed");
  }

  int descriptor = file_access::openFolder(worldDir);
  if (descriptor < 0)
    refuse(worldDir, std::string("cannot open the folder: ") + std::strerror(errno));
  int locked = file_access::lockWithoutWaiting(descriptor);
  // A file system without flock (some network ones answer ENOLCK or EOPNOTSUPP) still has
  // LevelDB's own lock on db/LOCK.
  if (locked != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL) {
    int lockError = errno;
    file_access::closeFile(descriptor);
    if (lockError == EWOULDBLOCK) {
      throw worldInUseError(worldDir, "the world folder is locked");
    }
    refuse(worldDir, std::string("cannot lock the world folder: ") + std::strerror(lockError));
  }
  std::unique_ptr<WorldFolder> folder(new WorldFolder(worldDir, descriptor, created));

  bool isWorld = fs::exists(worldDir / "db", error) || fs::exists(worldDir / "level.dat", error);
  folder->ownMode_ = created || isWorld;
  if (!isWorld && !created && !isEmptyFolder(worldDir)) {
    refuse(worldDir, purpose == Purpose::kRepair
                         ? "holds no database to repair (neither db/ nor level.dat in it)"
                         : "not a world (neither db/ nor level.dat in it) and not empty, so no "
                           "world is made among its files; name a world folder, or a new or "
                           "empty one; the folder was not changed");
  }
  return folder;
}

WorldFolder::WorldFolder(fs::path path, int descriptor, bool ownMode)
    : path_(std::move(path)), descriptor_(descriptor), ownMode_(ownMode) {}

WorldFolder::~WorldFolder() { file_access::closeFile(descriptor_); }

void WorldFolder::keepToOwner() const {
  if (ownMode_) setOwnerOnly(path_);
  std::error_code error;
  if (fs::is_directory(path_ / "db", error)) setOwnerOnly(path_ / "db");
}
