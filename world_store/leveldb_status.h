// Where LevelDB's errors become this tree's codes. LevelDB's Status tells NotFound, Corruption,
// NotSupported, InvalidArgument and IOError apart; everything finer (the errno behind an IOError,
// a lock held elsewhere, the file an error is about, a block type it does not know) it words into
// its text only. These functions are the one place that reads that text; everything above them
// decides by their answers.
#pragma once

#include <optional>
#include <string>

#include "vellum/result.h"

namespace leveldb {
class Status;
}  // namespace leveldb

// The code of a failed LevelDB status (kOk for an ok one). An IOError is kNoSpace,
// kPermissionDenied (also a read-only file system) or kInUse (the database's LOCK held by another
// process or descriptor) where its text says so, otherwise kIOError.
vellum::StatusCode statusCodeOf(const leveldb::Status& status);

// Whether status is the corruption a block of a type this LevelDB does not know is reported as
// (a table of a compression not built in reads so, as does a damaged block).
bool isUnknownBlockType(const leveldb::Status& status);

// Whether the failure is about a file under folder (its path is in the error).
bool isAboutFileUnder(const leveldb::Status& status, const std::string& folder);

// The name of the table file (.ldb or .sst) the failure is about, when it names one.
std::optional<std::string> tableNamedIn(const leveldb::Status& status);
