// The metadata segments of a JPEG file that decide how its pixels are shown.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vellum {

// What the segments before a JPEG's first scan say about showing it. Spans point into the bytes
// given to readJpegSegments().
struct JpegSegments {
  // The TIFF block of each APP1 segment that starts with "Exif\0\0", in file order.
  std::vector<std::span<const std::uint8_t>> exifBlocks;
  // The embedded ICC profile put together from its APP2 "ICC_PROFILE" chunks; empty when the
  // file has none.
  std::vector<std::uint8_t> iccProfile;
  // True when ICC chunks are present but do not make up one whole profile (missing, repeated or
  // inconsistently numbered chunks).
  bool iccProfileBroken = false;
  // True when an Adobe APP14 segment is present: its colour transform can make the pixels YCCK.
  bool adobeSegment = false;
  // Bytes libjpeg holds for the whole picture's DCT coefficients while it decodes: zero when the
  // first scan carries every component without progression (the decoder then works a row of
  // blocks at a time), else 128 bytes per block of every component, whatever the scale asked for.
  std::uint64_t coefficientBytes = 0;
};

// Reads the markers of the JPEG `bytes` from its start up to the first scan's header. Returns
// nullopt when `bytes` does not start like a JPEG, its marker structure is damaged before the
// first scan, or it ends before the first scan's header; never reads outside `bytes`.
std::optional<JpegSegments> readJpegSegments(std::span<const std::uint8_t> bytes);

}  // namespace vellum
