#pragma once

#include <cstddef>
#include <filesystem>

#include "storage_types.h"

// Rebuilds the database of the world folder worldDir as LevelStorage::repair (mc/level_storage.h)
// promises; returns how many logs held damaged records. Throws StorageError.
std::size_t repairWorldDatabase(const std::filesystem::path& worldDir,
                                const StorageOptions& options);
