/*
 * Recognises sRGB by name: it checks the profile's header signatures, walks the tag table to the
 * first description tag, decodes that text and compares it with a few accepted spellings. Colour
 * values in the profile are not examined. Sizes and offsets come from the profile itself, so each
 * is checked against the bytes present before it is used.
 */
#include "srgb_profile.h"

#include <cstring>
#include <string>
#include <string_view>

namespace vellum {
namespace {

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kTagEntrySize = 12;
// Descriptions cut here: every sRGB name we accept is shorter.
constexpr std::size_t kMaxDescription = 64;

std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
  // Each byte is widened to unsigned 32 bits first; shifting a promoted int by 24 could reach the
  // sign bit.
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

bool hasSignature(std::span<const std::uint8_t> bytes, std::size_t at, const char* signature) {
  return std::memcmp(bytes.data() + at, signature, 4) == 0;
}

// The text of a 'desc' (ICC v2) or 'mluc' (v4, first record) description element spanning
// `element`; empty when it is malformed.
std::string descriptionText(std::span<const std::uint8_t> element) {
  std::string text;
  if (element.size() >= 12 && hasSignature(element, 0, "desc")) {
    const std::size_t length = bigEndian32(element, 8);
    // The size test above guarantees at least 12 bytes, so this subtraction cannot wrap.
    if (length > element.size() - 12) return {};
    for (std::size_t i = 0; i < length && i < kMaxDescription; ++i) {
      const char c = static_cast<char>(element[12 + i]);
      if (c == '\0') break;
      text.push_back(c);
    }
  } else if (element.size() >= 28 && hasSignature(element, 0, "mluc")) {
    if (bigEndian32(element, 8) == 0) return {};
    const std::size_t length = bigEndian32(element, 20);
    const std::size_t offset = bigEndian32(element, 24);
    // The offset counts from the start of the element, not of the profile. Testing it first keeps
    // the subtraction from wrapping, and avoids a sum that could overflow where size_t is 32 bits.
    if (offset > element.size() || length > element.size() - offset) return {};
    // Text is in two-byte units, high byte first: 00 73 00 52 yields "sR". An odd last byte is
    // ignored.
    for (std::size_t i = 0; i + 1 < length && text.size() < kMaxDescription; i += 2) {
      const std::uint8_t high = element[offset + i];
      const std::uint8_t low = element[offset + i + 1];
      if (high != 0) return {};  // Outside ASCII: not one of the names we accept.
      text.push_back(static_cast<char>(low));
    }
  }
  return text;
}

}  // namespace

bool isSrgbProfile(std::span<const std::uint8_t> profile) {
  if (profile.size() < kHeaderSize + 4) return false;
  if (!hasSignature(profile, 16, "RGB ") || !hasSignature(profile, 36, "acsp")) return false;
  const std::size_t tags = bigEndian32(profile, kHeaderSize);
  // Dividing the space left by the entry size bounds the count without a multiplication that could
  // overflow, and keeps every entry read in the loop inside the profile.
  if (tags > (profile.size() - kHeaderSize - 4) / kTagEntrySize) return false;
  for (std::size_t i = 0; i < tags; ++i) {
    const std::size_t entry = kHeaderSize + 4 + i * kTagEntrySize;
    if (!hasSignature(profile, entry, "desc")) continue;
    const std::size_t offset = bigEndian32(profile, entry + 4);
    const std::size_t size = bigEndian32(profile, entry + 8);
    if (offset > profile.size() || size > profile.size() - offset) return false;
    const std::string text = descriptionText(profile.subspan(offset, size));
    const std::string_view name(text);
    // The first description tag decides; later ones are not consulted. Malformed text comes back
    // empty and matches no name.
    return name == "sRGB" || name == "sRGB IEC61966-2.1" || name.starts_with("sRGB IEC61966-2-1") ||
           name == "sRGB built-in";
  }
  return false;
}

}  // namespace vellum
