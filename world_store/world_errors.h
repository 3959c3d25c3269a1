#pragma once

#include <filesystem>
#include <string_view>

#include "storage_types.h"

// Every StorageError about a world names it first, in one of these two ways.

// The error of kind code that what tells of the world at worldDir: "world <worldDir>: <what>".
StorageError worldError(const std::filesystem::path& worldDir, std::string_view what,
                        vellum::StatusCode code = vellum::StatusCode::kFailed);

// The error (kInUse) for the world at worldDir when another process holds it, as the lock named
// shows ("its database is locked"), held on lockedPath: "world <worldDir> is in use by another
// process (<lock> by process <pid>, <program>)<rest>", the holder named where the system tells it.
StorageError worldInUseError(const std::filesystem::path& worldDir, std::string_view lock,
                             const std::filesystem::path& lockedPath, std::string_view rest = {});
