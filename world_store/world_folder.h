#pragma once

#include <filesystem>
#include <memory>

// A world folder taken for one storage (or one repair) for as long as the object lives: no other
// WorldFolder, in this process or another, holds the same folder meanwhile. The hold is an
// exclusive lock on the folder itself, so deleting or replacing a file inside it (db/LOCK, say)
// cannot let a second process in (where the file system offers flock; elsewhere LevelDB's own
// lock on db/LOCK is the only one).
class WorldFolder {
 public:
  // What the folder is to be taken for.
  enum class Purpose {
    kOpen,    // open the world, making a new one when the folder is missing or empty
    kRead,    // open an existing world; nothing is created
    kRepair,  // repair the database of an existing world; nothing is created
  };

  // Takes worldDir. For kOpen, a missing folder is created (with its parents) readable by its
  // owner only. A folder is a world when its db/ is a LevelDB database (CURRENT, a manifest, a
  // table or a log in it, or nothing but LevelDB's own files) or its level.dat reads as one.
  // Throws StorageError naming the folder, having changed nothing, when it is not a folder,
  // belongs to another user than this process's (naming the owner and how to run as them), lies
  // on a read-only file system, is held by another process, or holds files but is no world, so
  // that no world is ever made among another program's files; for kRead, also when it is
  // missing or empty; for kRepair, when it is missing.
  static std::unique_ptr<WorldFolder> take(const std::filesystem::path& worldDir, Purpose purpose);

  ~WorldFolder();
  WorldFolder(const WorldFolder&) = delete;
  WorldFolder& operator=(const WorldFolder&) = delete;

  // Makes the world folder and its database folder readable by their owner only (mode 0700);
  // the world folder only when it was created here or was already a world (an empty folder
  // someone else made keeps its mode). A folder already 0700 is left as it is. Throws
  // StorageError naming the folder and the reason when a mode cannot be set.
  void keepToOwner() const;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  WorldFolder(std::filesystem::path path, int descriptor, bool ownMode);

  std::filesystem::path path_;
  int descriptor_;  // the open folder, holding the lock
  bool ownMode_;    // whether the world folder's mode is ours to set
};
