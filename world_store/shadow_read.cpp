/*
 * Ties a temporary folder to the environment that writes into it: make creates the folder, the
 * constructor hands its path to the ShadowEnv, and the destructor deletes it.
 */
#include "shadow_read.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "look_folder.h"
#include "world_errors.h"

std::unique_ptr<ShadowedRead> ShadowedRead::make(const std::filesystem::path& worldDir,
                                                 leveldb::Env* target) {
  std::error_code error;
  const std::filesystem::path parent = std::filesystem::is_directory("/dev/shm", error)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
  std::string folder;
  if (look_folder::make(parent, &folder) != 0) {
    throw worldError(worldDir, "cannot make a folder to read it from (" + folder +
                                   "): " + std::strerror(errno) + "; the world was not changed");
  }
  // The constructor is private, which std::make_unique could not call.
  return std::unique_ptr<ShadowedRead>(
      new ShadowedRead(folder, target, (worldDir / "db").string()));
}

// folder_ must stay declared before env_, which is built from it; the parameter has been moved
// from by then.
ShadowedRead::ShadowedRead(std::filesystem::path folder, leveldb::Env* target,
                           const std::string& dbDir)
    : folder_(std::move(folder)), env_(target, dbDir, folder_.string()) {}

// A database opened through env() must be closed before this runs. The error code keeps a failed
// removal from throwing out of the destructor.
ShadowedRead::~ShadowedRead() {
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}
