/*
 * Makes arbitrary bytes fit to show in a message. displayName() walks the text, copying each
 * printable UTF-8 sequence whole and escaping other bytes one at a time; shortDisplayName() limits
 * how much of the text goes through it.
 */
#include "display_name.h"

#include <cstdint>

namespace vellum::hostapp {
namespace {

// The length of the valid UTF-8 sequence starting at text[at] (a printable character), or 0.
std::size_t printableSequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  std::size_t length = 0;
  std::uint32_t codePoint = 0;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    codePoint = codePoint << 6 | (byte(at + i) & 0x3F);
  }
  // Indexed by length, the smallest value that needs that many bytes: E0 80 80 decodes to 0, below
  // 0x800, and is refused.
  constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool valid = codePoint >= kSmallest[length] && codePoint <= 0x10FFFF &&
                     !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
  // C1 control characters are not shown raw either.
  return valid && !(codePoint >= 0x80 && codePoint < 0xA0) ? length : 0;
}

}  // namespace

std::string displayName(std::string_view name) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    // Doubled so that a name holding the text \x0a differs from one holding that byte.
    if (name[at] == '\\') {
      shown += "\\\\";
      ++at;
      continue;
    }
    if (std::size_t length = printableSequence(name, at); length != 0) {
      shown.append(name.substr(at, length));
      at += length;
      continue;
    }
    const auto byte = static_cast<std::uint8_t>(name[at++]);
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0x0F];
  }
  return shown;
}

std::string shortDisplayName(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return displayName(text);
  // The cut may split a sequence, whose leftover bytes then appear as \xNN. The size given is that
  // of the unescaped text.
  return displayName(text.substr(0, maxBytes)) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace vellum::hostapp
