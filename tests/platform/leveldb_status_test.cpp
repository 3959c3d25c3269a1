// LevelDB's errors as codes: the kinds its Status tells apart, and the ones it words into an
// IOError's text only (its POSIX environment's std::strerror, its lock's words).
#include "leveldb_status.h"

#include <gtest/gtest.h>
#include <leveldb/status.h>

#include <cerrno>
#include <cstring>

namespace {

using vellum::StatusCode;

// One row of the table below: a status built as LevelDB would build it, and the code
// statusCodeOf() must give for it.
struct Failure {
  // Becomes the last part of the test's name, so it must be unique among the rows and free of
  // spaces and dashes.
  const char* name;
  leveldb::Status status;
  StatusCode code;
};

// googletest finds this overload by argument-dependent lookup; without it a failing row would be
// printed as raw bytes.
void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.name; }

class LevelDbStatusTest : public testing::TestWithParam<Failure> {};

TEST_P(LevelDbStatusTest, HasItsCode) {
  EXPECT_EQ(statusCodeOf(GetParam().status), GetParam().code) << GetParam().status.ToString();
}

// The strerror() texts come from the running platform, so the rows follow its wording. Status
// copies both parts into its own message, which matters because a later strerror() call may
// overwrite the earlier text.
INSTANTIATE_TEST_SUITE_P(
    Failures, LevelDbStatusTest,
    testing::Values(
        Failure{"Ok", leveldb::Status::OK(), StatusCode::kOk},
        Failure{"NotFound", leveldb::Status::NotFound("w/db/CURRENT", std::strerror(ENOENT)),
                StatusCode::kNotFound},
        Failure{"Corruption", leveldb::Status::Corruption("bad record length"),
                StatusCode::kCorruption},
        Failure{"NotSupported", leveldb::Status::NotSupported("compression"),
                StatusCode::kUnsupported},
        Failure{"InvalidArgument", leveldb::Status::InvalidArgument("w/db", "exists"),
                StatusCode::kInvalidArgument},
        Failure{"DiskFull", leveldb::Status::IOError("w/db/000005.ldb", std::strerror(ENOSPC)),
                StatusCode::kNoSpace},
        Failure{"PermissionDenied", leveldb::Status::IOError("w/db/LOCK", std::strerror(EACCES)),
                StatusCode::kPermissionDenied},
        Failure{"ReadOnlyFileSystem", leveldb::Status::IOError("w/db/LOCK", std::strerror(EROFS)),
                StatusCode::kPermissionDenied},
        Failure{"LockedByAnotherProcess",
                leveldb::Status::IOError("lock w/db/LOCK", std::strerror(EWOULDBLOCK)),
                StatusCode::kInUse},
        Failure{"LockedInThisProcess",
                leveldb::Status::IOError("lock w/db/LOCK", "already held by process"),
                StatusCode::kInUse},
        Failure{"OtherIOError", leveldb::Status::IOError("w/db/000005.ldb", std::strerror(EIO)),
                StatusCode::kIOError}),
    [](const testing::TestParamInfo<Failure>& info) { return info.param.name; });

TEST(LevelDbStatusDetailTest, TellsWhatTheTextAloneSays) {
  EXPECT_TRUE(isUnknownBlockType(leveldb::Status::Corruption("bad block type")));
  EXPECT_FALSE(isUnknownBlockType(leveldb::Status::Corruption("block checksum mismatch")));

  // Status joins the two parts with a colon, so the path opens the message, and the one status can
  // be tried against its own folder and a foreign one.
  const leveldb::Status inShadow =
      leveldb::Status::IOError("/tmp/look-1/000007.ldb", std::strerror(ENOSPC));
  EXPECT_TRUE(isAboutFileUnder(inShadow, "/tmp/look-1"));
  EXPECT_FALSE(isAboutFileUnder(inShadow, "/tmp/look-2"));
  // An OK status has no text that could hold a path, so the answer must be no.
  EXPECT_FALSE(isAboutFileUnder(leveldb::Status::OK(), "/tmp/look-1"));

  // The table's name is found whether it ends a longer path or stands alone, and with either
  // extension. A manifest has a number too but is not a table.
  EXPECT_EQ(tableNamedIn(leveldb::Status::IOError("w/db/000012.ldb: truncated")), "000012.ldb");
  EXPECT_EQ(tableNamedIn(leveldb::Status::Corruption("000013.sst", "bad magic")), "000013.sst");
  EXPECT_EQ(tableNamedIn(leveldb::Status::IOError("w/db/MANIFEST-000002", "truncated")),
            std::nullopt);
}

}  // namespace
