#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "stored_records.h"

namespace vellum::testing {

// Every key and value of the LevelDB database in worldDir/db, read with LevelDB directly.
std::map<std::string, std::string> rawWorldContents(const std::filesystem::path& worldDir);

// Writes keys and values into the LevelDB database in worldDir/db (created when missing) with
// LevelDB directly, as another program would, and compacts it into table files.
void writeRawWorld(const std::filesystem::path& worldDir,
                   const std::map<std::string, std::string>& entries);

// vellum-host on worldDir with args.
ProcessResult runHost(const std::filesystem::path& worldDir, const std::vector<std::string>& args,
                      const std::string& input = {});

}  // namespace vellum::testing
