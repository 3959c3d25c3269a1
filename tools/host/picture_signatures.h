// Telling a picture or text file from a pixel file by its first bytes, without decoding it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vellum::hostapp {

// How many of a file's first bytes recognisedFormat() looks at, at most: all of a pixel file.
inline constexpr std::size_t kSignatureBytes = 65536;

// What a file that begins with head (its first bytes, up to kSignatureBytes) and is fileSize
// bytes long is, when it is a picture format or JSON text rather than raw pixels: "a PNG
// picture", "a JPEG picture", "a GIF picture", "a WebP picture", "a TIFF picture", "a BMP
// picture", "a HEIF picture", "an AVIF picture", "a JPEG XL picture", "a PNM picture" or "JSON
// text". Nothing when no signature matches. Beyond its signature each format's structure is
// followed as far as `head` goes (a JPEG's marker segments up to its first scan, a PNG's IHDR
// chunk and its CRC, a GIF's screen and first block, a RIFF size that fits the file, a TIFF's
// first directory, a binary PNM's size, JSON that parses whole), so that a pixel file, read
// whole, is never taken for a picture because its first pixels look like a signature.
// Signatures shorter than four bytes (JPEG XL's bare codestream) are trusted only in a file
// whose size is not a pixel file's, and a BMP header only when the size it records is fileSize.
std::optional<std::string> recognisedFormat(std::span<const std::uint8_t> head,
                                            std::uint64_t fileSize);

// How many first bytes mayHaveSignature() needs: all of a shorter file.
inline constexpr std::size_t kSignatureLeadBytes = 16;

// False when no format recognisedFormat() names can begin with lead (a file's first
// kSignatureLeadBytes bytes, or all of a shorter file), whatever follows: the file needs no
// further look. True when one may, and the file's head must be read for recognisedFormat().
bool mayHaveSignature(std::span<const std::uint8_t> lead);

}  // namespace vellum::hostapp
