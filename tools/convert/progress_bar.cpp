/*
 * Redraws one terminal line in place, keeping the last count and label so that a message can wipe
 * the bar and redraw it below.
 */
#include "progress_bar.h"

namespace vellum {
namespace {

constexpr int kBarWidth = 30;
constexpr std::size_t kLabelWidth = 40;

}  // namespace

// A total of zero or less becomes 1, because draw() divides by it.
ProgressBar::ProgressBar(std::FILE* stream, int total, bool enabled)
    : stream_(stream), total_(total > 0 ? total : 1), enabled_(enabled) {}

void ProgressBar::update(int done, const std::string& label) {
  done_ = done;
  label_ = label;
  if (enabled_) draw();
}

void ProgressBar::message(const std::string& text) {
  if (enabled_) clearLine();
  std::fprintf(stream_, "%s\n", text.c_str());
  if (enabled_ && drawn_) draw();
  std::fflush(stream_);
}

void ProgressBar::finish() {
  if (enabled_ && drawn_) clearLine();
  // Keeps a later message() from bringing the bar back before the next update().
  drawn_ = false;
  std::fflush(stream_);
}

void ProgressBar::clearLine() { std::fputs("\r\033[K", stream_); }

void ProgressBar::draw() {
  const int filled = done_ * kBarWidth / total_;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
  std::string label = label_;
  // Keeps the label's end: of 50 bytes the last 37 stay, 40 with the dots.
  if (label.size() > kLabelWidth) label = "..." + label.substr(label.size() - kLabelWidth + 3);
  clearLine();
  std::fprintf(stream_, "[%s] %d/%d %s", bar.c_str(), done_, total_, label.c_str());
  std::fflush(stream_);
  drawn_ = true;
}

}  // namespace vellum
