/*
 * Splits passing text into lines and puts the prefix before each, with overflow sending single
 * characters through xsputn so that both share atLineStart_.
 */
#include "line_prefix_buffer.h"

namespace vellum::hostapp {

LinePrefixBuffer::int_type LinePrefixBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char character = traits_type::to_char_type(c);
  return xsputn(&character, 1) == 1 ? c : traits_type::eof();
}

std::streamsize LinePrefixBuffer::xsputn(const char* text, std::streamsize count) {
  std::streamsize done = 0;
  while (done < count) {
    // The prefix waits for a line's first character: with prefix "p: ", the text "a\n" gives "p:
    // a\n" and no dangling "p: " after it.
    if (atLineStart_) {
      const auto length = static_cast<std::streamsize>(prefix_.size());
      if (target_->sputn(prefix_.data(), length) != length) return done;
      atLineStart_ = false;
    }
    std::streamsize end = done;
    while (end < count && text[end] != '\n') ++end;
    if (end < count) ++end;  // the newline goes with its line
    if (target_->sputn(text + done, end - done) != end - done) return done;
    atLineStart_ = text[end - 1] == '\n';
    done = end;
  }
  return done;
}

}  // namespace vellum::hostapp
