// Telling a picture or text file from a pixel file by its first bytes, without decoding it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vellum::hostapp {

// How many of a file's first bytes recognisedFormat() looks at, at most.
inline constexpr std::size_t kSignatureBytes = 4096;

// What a file that begins with head (its first bytes, up to kSignatureBytes) and is fileSize
// bytes long is, when it is a picture format or JSON text rather than raw pixels: "a PNG
// picture", "a JPEG picture", "a GIF picture", "a WebP picture", "a TIFF picture", "a BMP
// picture", "a HEIF picture", "an AVIF picture", "a JPEG XL picture", "a PNM picture" or "JSON
// text". Nothing when no signature matches. Signatures shorter than four bytes (JPEG XL's bare
// codestream) are trusted only in a file whose size is not a pixel file's, and a BMP header only
// when the size it records is fileSize, so that raw pixels are seldom taken for a picture.
std::optional<std::string> recognisedFormat(std::span<const std::uint8_t> head,
                                            std::uint64_t fileSize);

}  // namespace vellum::hostapp
