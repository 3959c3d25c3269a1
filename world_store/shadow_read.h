#pragma once

#include <filesystem>
#include <memory>

#include "shadow_env.h"

// A ShadowEnv over a world's database in a temporary folder of its own, removed with everything
// in it when the object goes: LevelDB reads the world's files where they are and writes its log,
// tables and bookkeeping there, so that a world can be read without one byte written to it.
class ShadowedRead {
 public:
  // Makes the folder, a look folder (look_folder.h), in /dev/shm where there is one (a full disk
  // takes not even the shadow's writes), else in the system's temporary folder, over the
  // database of worldDir read through target. Throws StorageError naming worldDir when no folder
  // can be made.
  static std::unique_ptr<ShadowedRead> make(const std::filesystem::path& worldDir,
                                            leveldb::Env* target);
  ~ShadowedRead();
  ShadowedRead(const ShadowedRead&) = delete;
  ShadowedRead& operator=(const ShadowedRead&) = delete;

  // The environment LevelDB opens the database with; lives as long as this object.
  leveldb::Env* env() { return &env_; }

 private:
  ShadowedRead(std::filesystem::path folder, leveldb::Env* target, const std::string& dbDir);

  std::filesystem::path folder_;
  ShadowEnv env_;
};
