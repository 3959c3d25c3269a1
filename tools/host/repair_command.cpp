/*
 * Repairs a world's database, then opens it again to count its map records, which also shows that
 * it can be opened. The count alone goes to out, where a script can read it, and the explanations
 * go to messages. In a session the same work runs inside withWorldClosed().
 */
#include "repair_command.h"

#include <ostream>

#include "host_session.h"
#include "mc/level_storage.h"

namespace vellum::hostapp {

ExitStatus runRepair(const std::filesystem::path& worldDir, std::ostream& out,
                     std::ostream& messages) {
  try {
    std::size_t damagedLogs = LevelStorage::repair(worldDir);
    // Owned by this block, so the storage is destroyed before the function returns. A session
    // needs that, as LevelDB lets a database be open only once at a time.
    std::unique_ptr<LevelStorage> storage = LevelStorage::open(worldDir);
    long long maps = 0;
    storage->forEachKeyWithPrefix("map_", kMapCategory,
                                  [&maps](std::string_view, std::string_view) { ++maps; });
    out << maps << '\n';
    messages << "repair: world " << worldDir.string() << " repaired; it holds " << maps
             << " map records (files LevelDB replaced are kept in "
             << (worldDir / "db" / "lost").string() << ")\n";
    if (damagedLogs > 0) {
      messages << "repair: " << damagedLogs << (damagedLogs == 1 ? " log held" : " logs held")
               << " damaged records, dropped with the rest of their 32 KiB blocks; the logs as "
                  "they were are kept there as *.damaged\n";
    }
    return ExitStatus::kDone;
  } catch (const StorageError& error) {
    messages << "repair: " << error.what() << '\n';
    return ExitStatus::kFailed;
  }
}

// The status of runRepair() is passed through withWorldClosed() to the caller. A StorageError
// during the repair is already turned into a status there and does not reach this catch.
ExitStatus runRepairInSession(const Command& command, HostSession& session, std::ostream& out,
                              std::ostream& messages) {
  if (!command.arguments.empty()) return badUsage(messages, "repair: takes no arguments");
  try {
    return session.withWorldClosed(
        [&] { return runRepair(session.options().worldDir, out, messages); });
  } catch (const std::exception& exception) {
    messages << "repair: the world did not open again: " << exception.what() << '\n';
    return ExitStatus::kFailed;
  }
}

}  // namespace vellum::hostapp
