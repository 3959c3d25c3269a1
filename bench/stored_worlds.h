#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "host_session.h"

namespace leveldb {
class DB;
}  // namespace leveldb

namespace vellum::bench {

// Options for a HostSession on worldDir with the build's mods and one connected client.
hostapp::HostOptions sessionOptions(const std::filesystem::path& worldDir);

// The LevelDB database of the world at worldDir, opened directly, as any LevelDB program would,
// with the options the world opens with (world_db_options.h); made when createIfMissing and
// missing. Throws std::runtime_error when it does not open.
std::unique_ptr<leveldb::DB> openRawDb(const std::filesystem::path& worldDir,
                                       bool createIfMissing = false);

// Opens the world at worldDir and keeps it open, doing nothing, until LevelDB's background
// compactions have stopped for a second (or limit has passed), as a server left running does;
// returns how long that took, in seconds.
double settleWorld(const std::filesystem::path& worldDir, std::chrono::seconds limit);

// The record the plugin stores for a face with these pixel-file bytes as map number mapId.
std::string storedRecordOf(const std::string& pixelBytes, std::int64_t mapId);

// Makes worldDir a world holding the maps numbered from the level's first number on, count of
// them, each with the record the plugin stores for pixelBytes, and the server's counter past
// them. Written in key order through the stand-in's storage, so the database ends up as sorted,
// non-overlapping tables that every later reader meets alike.
void fillWorld(const std::filesystem::path& worldDir, const std::string& pixelBytes,
               std::int64_t count);

// Makes to a copy of the world at from. Table files are shared by hard links (LevelDB never
// changes one once written); every other file is copied.
void cloneWorld(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vellum::bench
