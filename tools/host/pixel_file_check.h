// What the host sees at a path given to addMap, addMapNoAlpha or setMap, to say what a person
// needs to know: a picture given where a pixel file belongs, a file of another size, and why a
// call answered that the file did not open. The plugin itself says nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vellum::hostapp {

struct PixelFileLook {
  // Empty for a regular file that opens; otherwise why it does not, as a phrase that follows the
  // file's name ("does not exist", "is a folder, not a file", ...).
  std::string problem;
  std::uint64_t size = 0;  // of a regular file
  // For a regular file that is a picture or JSON text, what it is ("a JPEG picture").
  std::optional<std::string> format;
};

// Looks at path without waiting: a FIFO or device is opened without blocking and never read.
PixelFileLook lookAtPixelFile(const std::string& path);

// For a file that is a picture or JSON text, the refusal: names the file, what it is and how to
// make a pixel file of it (vellum-convert), or to store its bytes anyway (--raw). Nothing for a
// file that may be a pixel file (or does not open: the call answers that).
std::optional<std::string> pictureRefusal(const std::string& path, const PixelFileLook& look);

// For a regular file of another size than a pixel file's, a warning naming its size and what
// the map's face takes from it. Nothing for a file of the right size or one that does not open.
std::optional<std::string> sizeWarning(const std::string& path, const PixelFileLook& look);

// Why a call answered that the pixel file at path did not open, from a fresh look at it.
std::string whyNotOpened(const std::string& path);

}  // namespace vellum::hostapp
