// What one run of vellum-host has done to the world and printed, so that a run that ends part
// way can tell a script the truth: whether anything was stored (the exit status), and the
// numbers of maps stored whose answers may not have reached standard output's reader.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "exit_status.h"

namespace vellum::hostapp {

// A map this run made from a file, with how much of the answer stream its number's line ends at.
struct MadeMap {
  std::int64_t id = 0;
  std::string source;           // the file it was made from, as given
  std::uint64_t printedTo = 0;  // answerBytes() once its line was written; 0: not printed
  bool inMapsFile = false;      // a poster's map, whose number its maps file holds
  // Its line went into an empty pipe: a reader's next read starts with it.
  bool startsRead = false;
};

class RunRecord {
 public:
  // The world was changed: a map stored, overwritten or deleted, a key put or deleted.
  void noteChange() { changed_ = true; }
  // Map id was stored from source; its number is printed next (notePrinted()).
  void noteMade(std::int64_t id, const std::string& source);
  // The last map noted made had its number's line written.
  void notePrinted();
  // The last map noted made is a poster's, whose maps file lists it.
  void noteInMapsFile();
  // The last map noted made was deleted again (its number could not be written).
  void noteTakenBack();
  // An answer is about to be written to standard output: notes whether its pipe is empty now.
  void noteAnswerStart();
  // bytes of answer were written to standard output (writeAnswer()).
  void noteAnswerBytes(std::uint64_t bytes) { answerBytes_ += bytes; }

  [[nodiscard]] bool changedWorld() const { return changed_; }
  [[nodiscard]] std::uint64_t answerBytes() const { return answerBytes_; }
  [[nodiscard]] const std::vector<MadeMap>& made() const { return made_; }

 private:
  bool changed_ = false;
  std::uint64_t answerBytes_ = 0;
  bool answerStartsRead_ = false;
  std::vector<MadeMap> made_;
};

// The record of this process's run.
RunRecord& runRecord();

// The maps of made stored but whose number may not have reached whoever reads standard output:
// those not printed, and those whose lines are still unread in the pipe standard output is
// (unreadBytes of it, from the end of the answers). When the reader may die or has died holding
// what it took (readerAtRisk), also those it took in its last read, which starts at the last
// line that went into an empty pipe (or earlier: only map lines are looked at).
std::vector<MadeMap> unconfirmedMaps(const std::vector<MadeMap>& made, std::uint64_t answerBytes,
                                     std::uint64_t unreadBytes, bool readerAtRisk);

// Ends a run that answered status: bad usage after the world was changed becomes kPartial; a
// stop signal that came during the last call (so nothing was left to stop) still ends the run as
// stopped, saying so; and a run that did not end as done lists on messages every unconfirmed map
// (see unconfirmedMaps(), for standard output as it is now), one a line with its file, and how
// to list the run's maps afterwards. Returns the status to exit with.
ExitStatus finishRun(ExitStatus status, std::ostream& messages);

}  // namespace vellum::hostapp
