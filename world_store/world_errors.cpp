/*
 * Builds the StorageErrors that name a world's folder, returning them so that the caller does the
 * throwing.
 */
#include "world_errors.h"

#include <optional>
#include <string>

#include "file_access.h"

StorageError worldError(const std::filesystem::path& worldDir, std::string_view what,
                        vellum::StatusCode code) {
  return StorageError(code, "world " + worldDir.string() + ": " + std::string(what));
}

StorageError worldInUseError(const std::filesystem::path& worldDir, std::string_view lock,
                             const std::filesystem::path& lockedPath, std::string_view rest) {
  std::string holder;
  // When no holder is found, holder stays empty and the parentheses give the lock alone; a holder
  // without a program name is told by its process id.
  if (std::optional<file_access::LockHolder> found = file_access::lockHolder(lockedPath)) {
    holder = " by process " + std::to_string(found->processId);
    if (!found->program.empty()) holder += ", " + found->program;
  }
  return StorageError(vellum::StatusCode::kInUse,
                      "world " + worldDir.string() + " is in use by another process (" +
                          std::string(lock) + holder + ")" + std::string(rest));
}
