/*
 * Runs one db action on the running session's storage. The first word picks the action and the
 * number of words must suit it; whatever matches no branch falls through to the usage message at
 * the end. Answers go to out and complaints to messages, and a failed write of an answer makes the
 * command fail. Changes made by put and del are noted in the run record, which finishRun consults
 * when it settles the exit status.
 */
#include "storage_commands.h"

#include <cstdint>
#include <iostream>
#include <ostream>

#include "answers.h"
#include "display_name.h"
#include "host_session.h"
#include "output_target.h"
#include "run_record.h"
#include "run_signals.h"
#include "value_file.h"

namespace vellum::hostapp {

ExitStatus runDb(const Command& command, HostSession& session, std::ostream& out,
                 std::ostream& messages) {
  const auto& arguments = command.arguments;
  if (arguments.empty()) return badUsage(messages, "db: needs keys, get, put or del");
  // Checked before the cast to StorageCategory, and before the storage is asked for.
  if (command.category < INT32_MIN || command.category > INT32_MAX) {
    return badUsage(messages, "db: --category must be a 32-bit number");
  }
  // Passed on as the plugin passes its 6. The storage keeps plain keys, as the game does, so the
  // category does not change which key a command reads, writes or lists.
  const auto category = static_cast<StorageCategory>(command.category);
  const std::string& action = arguments[0];
  LevelStorage* storage = runningStorage(session, messages);
  if (storage == nullptr) return ExitStatus::kFailed;

  if (action == "keys" && arguments.size() <= 2) {
    std::string prefix = arguments.size() == 2 ? arguments[1] : std::string();
    Status written;
    // The callback gets each key without its prefix, so it is put back: for map_ and the rest 7,
    // the line is map_7. The callback cannot end the walk; after a failed write the remaining keys
    // are passed over and that first error is kept.
    storage->forEachKeyWithPrefix(prefix, category, [&](std::string_view key, std::string_view) {
      if (written.ok()) written = writeAnswer(out, prefix + std::string(key));
    });
    if (!written.ok()) {
      messages << "db keys: " << written.message() << '\n';
      return ExitStatus::kFailed;
    }
    return ExitStatus::kDone;
  }
  if (action == "get" && arguments.size() == 2) {
    std::optional<std::string> value = storage->get(arguments[1], category);
    // Only a missing key fails; an empty value is present and is written as no bytes.
    if (!value) {
      messages << "db get: no key " << displayName(arguments[1]) << '\n';
      return ExitStatus::kFailed;
    }
    Status written = writeStream(OutputTarget{OutputTarget::Kind::kStandardOutput, {}}, "-",
                                 asBytes(*value), out);
    if (!written.ok()) {
      messages << "db get: " << written.message() << '\n';
      return ExitStatus::kFailed;
    }
    return ExitStatus::kDone;
  }
  if (action == "put" && (arguments.size() == 2 || arguments.size() == 3)) {
    if (arguments.size() == 2 && command.standardInputIsCommands) {
      return badUsage(messages,
                      "db put: needs KEY FILE in the console (its standard input holds commands)");
    }
    // A placeholder that both branches below replace.
    Result<std::string> value = Status::error("");
    if (arguments.size() == 3) {
      value = readValueFile(arguments[2], kMaxStoredValueBytes);
    } else {
      // The window closes with this block, before put, so a stop signal arriving during the store
      // is only noted and the store is finished.
      const IdleWindow readingInput;  // nothing is stored until all of it is read
      value = readValueStream(std::cin, kMaxStoredValueBytes);
    }
    if (!value.ok()) {
      messages << "db put: " << value.status().message() << '\n';
      return ExitStatus::kFailed;
    }
    storage->put(arguments[1], *value, category);
    runRecord().noteChange();
    return ExitStatus::kDone;
  }
  if (action == "del" && arguments.size() == 2) {
    // Asked before the delete, which would make the answer false every time. A missing key is no
    // failure: it prints false and notes no change.
    bool existed = storage->hasKey(arguments[1], category);
    storage->deleteData(arguments[1], category);
    // Noted before the answer is written, so the change stays on record even if that write fails.
    if (existed) runRecord().noteChange();
    if (Status written = writeAnswer(out, existed ? "true" : "false"); !written.ok()) {
      messages << "db del: " << written.message() << '\n';
      return ExitStatus::kFailed;
    }
    return ExitStatus::kDone;
  }
  return badUsage(messages,
                  "db: usage: db keys [PREFIX] | db get KEY | db put KEY [FILE] | db del KEY");
}

}  // namespace vellum::hostapp
