/*
 * Repairs a world's database through LevelStorage::repair, then opens the result once more to
 * count its map records, so the number printed comes from the repaired database and not from the
 * report. That number alone goes to out; what was salvaged, lost or kept goes to messages. For a
 * console line the same work runs inside the session's withWorldClosed, because the repair opens
 * the world folder itself.
 */
#include "repair_command.h"

#include <ostream>

#include "host_session.h"
#include "mc/level_storage.h"
#include "mc/stored_map.h"

namespace vellum::hostapp {

ExitStatus runRepair(const std::filesystem::path& worldDir, std::ostream& out,
                     std::ostream& messages) {
  try {
    const RepairReport report =
        LevelStorage::repair(worldDir, {}, [](std::string_view key, std::string_view value) {
          // Keys outside map_ pass whatever their value; a map_ record passes only when it
          // decodes.
          return !key.starts_with("map_") || decodeStoredMapView(value).ok();
        });
    // If this open throws StorageError, the repair is already made but out is still empty and the
    // run answers kFailed. The storage is closed again when the try block ends, before the caller
    // goes on.
    std::unique_ptr<LevelStorage> storage = LevelStorage::open(worldDir);
    long long maps = 0;
    // Counted by key alone, so records that do not decode are in the number too.
    storage->forEachKeyWithPrefix("map_", kMapCategory,
                                  [&maps](std::string_view, std::string_view) { ++maps; });
    out << maps << '\n';
    const SalvageReport& read = report.salvage;
    messages << "repair: world " << worldDir.string() << " repaired; it holds " << maps
             << " map records (" << report.keys << " keys)\n";
    messages << "repair: read " << read.tables << (read.tables == 1 ? " table" : " tables")
             << " and " << read.logs << (read.logs == 1 ? " log" : " logs") << ": "
             << read.salvagedBlocks << " data blocks salvaged, " << read.lostBlocks
             << " lost (their checksums failed), " << read.logRecords << " log records kept\n";
    if (!read.scannedTables.empty()) {
      messages << "repair: " << read.scannedTables.size()
               << (read.scannedTables.size() == 1 ? " table was" : " tables were")
               << " damaged in its index, metaindex or footer or cut short (";
      for (std::size_t i = 0; i < read.scannedTables.size(); ++i) {
        messages << (i == 0 ? "" : ", ") << read.scannedTables[i];
      }
      messages << "): their data blocks were found by their checksums; " << read.lostTableBytes
               << " bytes after damage or at a cut end held no block that could be read\n";
    }
    if (read.damagedLogs > 0) {
      messages << "repair: " << read.damagedLogs
               << (read.damagedLogs == 1 ? " log held" : " logs held")
               << " damaged records, dropped with the rest of their 32 KiB blocks\n";
    }
    if (report.undecodableRecords > 0) {
      messages << "repair: " << report.undecodableRecords
               << " map records do not decode; they are kept as they were stored\n";
    }
    messages << "repair: the database as it was is kept whole in " << report.keptDatabase.string()
             << " (delete it once the world is as it should be)\n";
    return ExitStatus::kDone;
  } catch (const StorageError& error) {
    messages << "repair: " << error.what() << '\n';
    return ExitStatus::kFailed;
  }
}

ExitStatus runRepairInSession(const Command& command, HostSession& session, std::ostream& out,
                              std::ostream& messages) {
  if (!command.arguments.empty()) return badUsage(messages, "repair: takes no arguments");
  try {
    // A StorageError within runRepair comes back as kFailed and does not reach the catch below.
    return session.withWorldClosed(
        [&] { return runRepair(session.options().worldDir, out, messages); });
  } catch (const std::exception& exception) {
    messages << "repair: the world did not open again: " << exception.what() << '\n';
    return ExitStatus::kFailed;
  }
}

}  // namespace vellum::hostapp
