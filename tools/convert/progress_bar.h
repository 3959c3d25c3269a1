// A one-line progress bar on a terminal.
#pragma once

#include <cstdio>
#include <string>

namespace vellum {

// Draws "[#####.....] done/total label" on `stream`, redrawn in place. When `enabled` is false
// (e.g. the stream is not a terminal) it draws nothing and message() just prints. Does not own
// `stream`.
class ProgressBar {
 public:
  ProgressBar(std::FILE* stream, int total, bool enabled);

  // Shows that `done` of the total items are finished, `label` naming the one in hand.
  void update(int done, const std::string& label);

  // Prints `text` and a newline on its own line, above the bar.
  void message(const std::string& text);

  // Clears the bar, leaving the terminal line empty.
  void finish();

 private:
  void clearLine();
  void draw();

  std::FILE* stream_;
  int total_;
  bool enabled_;
  int done_ = 0;
  std::string label_;
  bool drawn_ = false;
};

}  // namespace vellum
