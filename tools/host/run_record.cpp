/*
 * Keeps one record for the process of the maps made and of how far into the answer stream each
 * one's line reaches, and at the end works out which numbers may not have been read. noteMade adds
 * an entry and the later notes act on the last one, so they must come before the next noteMade.
 * For an answer, noteAnswerStart comes before its bytes are written and notePrinted after
 * noteAnswerBytes has counted them. finishRun settles the exit status first, since that decides
 * whether maps are listed.
 */
#include "run_record.h"

#include <optional>
#include <ostream>

#include "display_name.h"
#include "process_setup.h"
#include "run_signals.h"

namespace vellum::hostapp {

void RunRecord::noteMade(std::int64_t id, const std::string& source) {
  changed_ = true;
  made_.push_back({id, source, 0, false});
}

void RunRecord::notePrinted() {
  if (made_.empty()) return;
  made_.back().printedTo = answerBytes_;
  made_.back().startsRead = answerStartsRead_;
}

void RunRecord::noteAnswerStart() {
  const std::optional<StandardOutputPipe> pipe = standardOutputPipe();
  answerStartsRead_ = pipe && pipe->unread == 0;
}

void RunRecord::noteInMapsFile() {
  if (!made_.empty()) made_.back().inMapsFile = true;
}

void RunRecord::noteTakenBack() {
  // Only the entry goes; changed_ stays set, so changedWorld() still answers true.
  if (!made_.empty()) made_.pop_back();
}

RunRecord& runRecord() {
  static RunRecord record;
  return record;
}

std::vector<MadeMap> unconfirmedMaps(const std::vector<MadeMap>& made, std::uint64_t answerBytes,
                                     std::uint64_t unreadBytes, bool readerAtRisk) {
  // Answers up to readTo have been taken from the pipe (all of them when it is no pipe).
  const std::uint64_t readTo = unreadBytes >= answerBytes ? 0 : answerBytes - unreadBytes;
  std::size_t lastReadFrom = 0;  // where the reader's last read started, among made
  std::size_t readEnd = 0;       // made[... readEnd) were read
  // Lines ending at 10, 20 and 30 with 10 bytes unread give readTo 20, so readEnd becomes 2. If
  // the second line started a read, lastReadFrom is 1: with the reader at risk the second and
  // third maps are unconfirmed, otherwise just the third. When no line read so far started a read,
  // lastReadFrom stays 0 and a reader at risk puts every read map in doubt.
  for (std::size_t i = 0; i < made.size(); ++i) {
    if (made[i].printedTo == 0 || made[i].printedTo > readTo) continue;
    readEnd = i + 1;
    if (made[i].startsRead) lastReadFrom = i;
  }
  std::vector<MadeMap> unconfirmed;
  for (std::size_t i = 0; i < made.size(); ++i) {
    const MadeMap& map = made[i];
    const bool read = map.printedTo != 0 && map.printedTo <= readTo;
    if (map.inMapsFile || (read && !(readerAtRisk && i >= lastReadFrom && i < readEnd))) continue;
    unconfirmed.push_back(map);
  }
  return unconfirmed;
}

ExitStatus finishRun(ExitStatus status, std::ostream& messages) {
  RunRecord& record = runRecord();
  if (status == ExitStatus::kBadUsage && record.changedWorld()) status = ExitStatus::kPartial;
  if (const int signal = interruptingSignal(); signal != 0 && status != ExitStatus::kStopped) {
    // A run that failed has said why it ended; one that finished says the signal came late.
    if (status != ExitStatus::kFailed) {
      messages << signalName(signal)
               << " came during the last call, which was done; nothing was left to stop\n";
    }
    status = ExitStatus::kStopped;
  }
  // Without a pipe to look at, nothing counts as unread, so each printed line is taken as read.
  const StandardOutputPipe pipe = standardOutputPipe().value_or(StandardOutputPipe{});
  const bool lost = pipe.readerGone && pipe.unread > 0;
  // Unread bytes alone do not spoil a finished run: a reader that is still there can take them.
  if (status == ExitStatus::kDone && !lost) return status;
  if (lost) status = worse(status, ExitStatus::kFailed);
  // A reader stopped by the same signal may die holding what it took.
  const bool readerAtRisk = pipe.readerGone || status == ExitStatus::kStopped;
  const std::vector<MadeMap> unconfirmed =
      unconfirmedMaps(record.made(), record.answerBytes(), pipe.unread, readerAtRisk);
  for (const MadeMap& map : unconfirmed) {
    messages << "map " << map.id << ", made from " << displayName(map.source)
             << (map.printedTo == 0 ? ", is stored; its number was not printed\n"
                                    : ", is stored; its number may not have been read from "
                                      "standard output\n");
  }
  if (!unconfirmed.empty()) {
    // The count covers all maps of the run, confirmed or not, because --newest counts back from
    // the newest.
    messages << "the " << record.made().size()
             << " maps this run made are the newest: vellum-host list --newest "
             << record.made().size() << " lists them (unless maps were made since)\n";
  }
  return status;
}

}  // namespace vellum::hostapp
