#include "colour.h"

#include <cstdint>
#include <string>

namespace vellum {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<Rgba> parseColour(std::string_view text) {
  if (text == "transparent") return Rgba{};
  const Status bad = Status::error("bad colour '" + std::string(text) +
                                   "': expected #RRGGBB, #RRGGBBAA or transparent");
  if (text.size() != 7 && text.size() != 9) return bad;
  if (text[0] != '#') return bad;
  std::uint8_t channels[4] = {0, 0, 0, 0xFF};
  for (std::size_t i = 1; i < text.size(); i += 2) {
    const int high = hexDigit(text[i]);
    const int low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0) return bad;
    channels[i / 2] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return Rgba{channels[0], channels[1], channels[2], channels[3]};
}

}  // namespace vellum
