/*
 * Takes a world folder for one holder and decides whether it is, or may become, a world. take
 * checks the path, creates a missing folder for kOpen, opens and locks it, and only then looks at
 * its contents, so that the verdict is reached with the lock held where the file system gives one.
 * Refusals are thrown as StorageErrors. What take learns about the folder stays in ownMode_, which
 * keepToOwner reads later to decide whether the world folder's mode may be changed.
 */
#include "world_folder.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "file_access.h"
#include "level_dat.h"
#include "world_errors.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void refuse(const fs::path& worldDir, const std::string& reason,
                         vellum::StatusCode code = vellum::StatusCode::kFailed) {
  throw worldError(worldDir, reason, code);
}

bool onReadOnlyFileSystem(const fs::path& folder) {
  return file_access::onReadOnlyFileSystem(folder);
}

// Sets folder's mode to 0700 unless it already is.
void setOwnerOnly(const fs::path& folder) {
  if (file_access::isOwnerOnly(folder)) return;
  if (file_access::makeOwnerOnly(folder) != 0) {
    // Saved at once, because the calls that build the message may overwrite errno.
    const int error = errno;
    std::string reason = error == EROFS ? "it is on a read-only file system" : std::strerror(error);
    throw StorageError(vellum::statusCodeForErrno(error),
                       "world folder " + folder.string() +
                           ": cannot make it readable by its owner only: " + reason);
  }
}

// Creates worldDir readable by its owner only; its missing parents get the usual modes.
void createFolder(const fs::path& worldDir) {
  std::error_code error;
  // A bare relative name such as "w" has no parent path; error then stays clear and the next line
  // passes.
  if (worldDir.has_parent_path()) fs::create_directories(worldDir.parent_path(), error);
  if (error) refuse(worldDir, "cannot create its parent folders: " + error.message());
  // EEXIST is let through because the folder may have appeared since take found it missing.
  if (file_access::makeOwnerOnlyFolder(worldDir) != 0 && errno != EEXIST) {
    const int failure = errno;
    std::string reason = failure == EROFS ? "it would be on a read-only file system"
                                          : std::string(std::strerror(failure));
    refuse(worldDir, "cannot create it: " + reason, vellum::statusCodeForErrno(failure));
  }
}

bool isEmptyFolder(const fs::path& folder) {
  std::error_code error;
  // A folder that cannot be read also yields the end iterator, so error has to be looked at as
  // well: unreadable does not count as empty.
  return fs::directory_iterator(folder, error) == fs::directory_iterator() && !error;
}

bool allDigits(std::string_view text) {
  // Empty text is no number, so a bare "MANIFEST-" does not pass for a manifest.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// True when dbDir is a LevelDB database folder: it holds CURRENT, a manifest, a table or a log
// under LevelDB's names, or nothing but LevelDB's own files (as a first opening killed early
// leaves it: LOCK and LOG).
bool isLevelDbFolder(const fs::path& dbDir) {
  std::error_code error;
  // symlink_status does not follow links, so a symbolic link to a database folder is not accepted
  // as one.
  if (!fs::is_directory(fs::symlink_status(dbDir, error))) return false;
  bool onlyLevelDbNames = true;
  for (fs::directory_iterator entry(dbDir, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    const std::string stem = entry->path().stem().string();
    const std::string extension = entry->path().extension().string();
    // One such name settles it, whatever else lies in the folder: "000005.ldb" has the stem
    // "000005" and the extension ".ldb".
    if (name == "CURRENT" || (name.starts_with("MANIFEST-") && allDigits(name.substr(9))) ||
        (allDigits(stem) && (extension == ".ldb" || extension == ".sst" || extension == ".log"))) {
      return true;
    }
    // A single foreign name turns this false for good, but the loop goes on, since a later entry
    // may still be one of the deciding names above. An empty folder leaves it true.
    onlyLevelDbNames = onlyLevelDbNames &&
                       (name == "LOCK" || name == "LOG" || name == "LOG.old" || name == "lost" ||
                        name == "REPAIRING" || (allDigits(stem) && extension == ".dbtmp"));
  }
  return !error && onlyLevelDbNames;
}

// Refuses a world folder that belongs to another user than this process's: the files made in
// it would be this user's, and (made by root) ones its owner could not read or replace.
void refuseOtherUsersFolder(const fs::path& worldDir) {
  const std::optional<file_access::OtherOwner> other = file_access::otherOwnerOf(worldDir);
  if (!other) return;
  const std::string& owner = other->owner;
  refuse(worldDir,
         "it belongs to the user " + owner + ", not to " + other->user +
             ", and files made in it would not be " + owner +
             "'s to read or replace; run the same command as " + owner + " (sudo -u " + owner +
             " ...); the world was not changed",
         vellum::StatusCode::kPermissionDenied);
}

}  // namespace

std::unique_ptr<WorldFolder> WorldFolder::take(const fs::path& worldDir, Purpose purpose) {
  std::error_code error;
  // status follows links, so worldDir itself may be a symbolic link to a folder, unlike db/
  // further down.
  fs::file_status status = fs::status(worldDir, error);
  bool created = false;
  if (!fs::exists(status)) {
    if (purpose == Purpose::kRepair)
      refuse(worldDir, "holds no database to repair (no such folder)",
             vellum::StatusCode::kNotFound);
    if (purpose == Purpose::kRead) {
      refuse(worldDir,
             "no such world (no such folder); nothing was created (only commands that "
             "store something make a new world)",
             vellum::StatusCode::kNotFound);
    }
    createFolder(worldDir);
    created = true;
  } else if (!fs::is_directory(status)) {
    refuse(worldDir, "not a folder", vellum::StatusCode::kInvalidArgument);
  } else {
    refuseOtherUsersFolder(worldDir);
  }
  // A folder created a moment ago needs no such check, as making it already took a writable file
  // system.
  if (!created && onReadOnlyFileSystem(worldDir)) {
    refuse(worldDir,
           "it is on a read-only file system, and LevelDB writes to a world even to read it (its "
           "lock and its log); copy the world to a writable place; the world was not changed",
           vellum::StatusCode::kPermissionDenied);
  }

  int descriptor = file_access::openFolder(worldDir);
  if (descriptor < 0) {
    const int openError = errno;
    refuse(worldDir, std::string("cannot open the folder: ") + std::strerror(openError),
           vellum::statusCodeForErrno(openError));
  }
  int locked = file_access::lockWithoutWaiting(descriptor);
  // A file system without flock (some network ones answer ENOLCK or EOPNOTSUPP) still has
  // LevelDB's own lock on db/LOCK.
  if (locked != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL) {
    // Kept before closeFile, which may change errno. No WorldFolder owns the descriptor yet, so it
    // has to be closed by hand here.
    int lockError = errno;
    file_access::closeFile(descriptor);
    if (lockError == EWOULDBLOCK) {
      throw worldInUseError(worldDir, "the world folder is locked", worldDir);
    }
    refuse(worldDir, std::string("cannot lock the world folder: ") + std::strerror(lockError),
           vellum::statusCodeForErrno(lockError));
  }
  // From here on the object owns the descriptor, and every later refusal closes it through the
  // destructor. The created passed in is a first value for ownMode_, set anew once the contents
  // are known.
  std::unique_ptr<WorldFolder> folder(new WorldFolder(worldDir, descriptor, created));

  // Asked without following links, so a symbolic link named db is refused even when it leads to a
  // folder.
  if (fs::exists(fs::symlink_status(worldDir / "db", error)) &&
      !fs::is_directory(fs::symlink_status(worldDir / "db", error))) {
    refuse(worldDir,
           "its db/ is not a folder (another file has that name), so no database "
           "opens; the folder was not changed",
           vellum::StatusCode::kInvalidArgument);
  }
  // A repair stopped while it swapped the database folders leaves them under these names.
  const bool repairLeftovers =
      fs::exists(worldDir / "db.previous", error) || fs::exists(worldDir / "db.repairing", error);
  // level.dat is read last, only when neither db/ nor a repair's leftovers have settled the
  // question. The leftovers count because a repair stopped midway may leave no db/ at all.
  const bool isWorld =
      isLevelDbFolder(worldDir / "db") || repairLeftovers ||
      (fs::is_regular_file(worldDir / "level.dat", error) && LevelDat::readsAsOne(worldDir));
  // An empty folder that was there before gets false here, and so keeps its mode in keepToOwner.
  folder->ownMode_ = created || isWorld;
  if (!isWorld && !created && !isEmptyFolder(worldDir)) {
    refuse(worldDir,
           purpose == Purpose::kRepair
               ? "holds no database to repair (no LevelDB database in db/, no level.dat "
                 "in it)"
               : "not a world (no LevelDB database in db/, no level.dat in it) and not "
                 "empty, so no world is made among its files; name a world folder, or "
                 "a new or empty one; the folder was not changed",
           vellum::StatusCode::kNotFound);
  }
  // Only an existing empty folder can still be no world at this point for kRead; for kOpen the
  // same folder is returned, ready for a new world.
  if (!isWorld && purpose == Purpose::kRead) {
    refuse(worldDir,
           "holds no world (an empty folder); nothing was created (only commands that "
           "store something make a new world)",
           vellum::StatusCode::kNotFound);
  }
  return folder;
}

WorldFolder::WorldFolder(fs::path path, int descriptor, bool ownMode)
    : path_(std::move(path)), descriptor_(descriptor), ownMode_(ownMode) {}

// Closing the descriptor also releases the lock, so the hold ends exactly with the object.
WorldFolder::~WorldFolder() { file_access::closeFile(descriptor_); }

void WorldFolder::keepToOwner() const {
  if (ownMode_) setOwnerOnly(path_);
  std::error_code error;
  // The database folder's mode is set whatever ownMode_ says. A db/ that does not exist yet is
  // passed over without an error, so a call made before the database is created does nothing for
  // it.
  if (fs::is_directory(path_ / "db", error)) setOwnerOnly(path_ / "db");
}
