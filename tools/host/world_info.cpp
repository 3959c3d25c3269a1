/*
 * Answers info with five lines on the running world: its folder, compression, number of maps, next
 * start count and key layout. All of them are gathered and built before the first is written, so
 * only a failed write can cut the answer short.
 */
#include "world_info.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "answers.h"
#include "host_session.h"
#include "mc/level_storage.h"

namespace vellum::hostapp {
namespace {

// Any value other than kZlib is reported as uncompressed.
std::string compressionText(WorldCompression compression) {
  return compression == WorldCompression::kZlib
             ? "zlib (its tables as the game writes them; new tables are written the same way)"
             : "none (tables uncompressed, readable by any LevelDB)";
}

}  // namespace

ExitStatus runInfo(const Command& command, HostSession& session, std::ostream& out,
                   std::ostream& messages) {
  if (!command.arguments.empty()) return badUsage(messages, "info: takes no arguments");
  LevelStorage* storage = runningStorage(session, messages);
  if (storage == nullptr) return ExitStatus::kFailed;
  std::int64_t maps = 0;
  // Goes through the keys without decoding the values, so a damaged map record counts too.
  storage->forEachKeyWithPrefix("map_", kMapCategory,
                                [&maps](std::string_view, std::string_view) { ++maps; });
  // Empty is not the same as 0: a count of 0 is printed as a number, an empty one as the note on
  // level.dat.
  const std::optional<std::int64_t> startCount = storage->worldStartCount();
  const std::size_t converted = storage->convertedKeys();
  const std::string lines[] = {
      "world: " + storage->worldDir().string(),
      "compression: " + compressionText(storage->compression()),
      "maps: " + std::to_string(maps),
      "next start count: " + (startCount
                                  ? std::to_string(*startCount)
                                  : std::string("none in level.dat (taken from the stored maps)")),
      "layout: " + (converted == 0 ? std::string("plain keys")
                                   : "earlier layout; " + std::to_string(converted) +
                                         " keys were brought to plain keys as it opened"),
  };
  // The first failed write ends the command; lines before it may already have been read.
  for (const std::string& line : lines) {
    if (Status written = writeAnswer(out, line); !written.ok()) {
      messages << "info: " << written.message() << '\n';
      return ExitStatus::kFailed;
    }
  }
  return ExitStatus::kDone;
}

}  // namespace vellum::hostapp
