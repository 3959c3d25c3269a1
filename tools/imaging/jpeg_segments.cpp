#include "jpeg_segments.h"

#include <algorithm>
#include <cstring>

namespace vellum {
namespace {

constexpr std::uint8_t kMarkerStart = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kApp1 = 0xE1;
constexpr std::uint8_t kApp2 = 0xE2;
constexpr std::uint8_t kApp14 = 0xEE;
constexpr std::uint8_t kDefineHuffman = 0xC4;
constexpr std::uint8_t kDefineArithmetic = 0xCC;
constexpr std::uint8_t kJpegExtension = 0xC8;

constexpr char kExifPrefix[] = "Exif\0";  // Followed by one more zero byte.
constexpr std::size_t kExifPrefixSize = 6;
constexpr char kIccPrefix[] = "ICC_PROFILE";  // Followed by a zero byte.
constexpr std::size_t kIccPrefixSize = 12;
constexpr char kAdobePrefix[] = "Adobe";

bool startsWith(std::span<const std::uint8_t> data, const char* prefix, std::size_t size) {
  return data.size() >= size && std::memcmp(data.data(), prefix, size) == 0;
}

// One ICC chunk: its sequence number (from 1), the chunk count it declares, and its bytes.
struct IccChunk {
  int sequence = 0;
  int count = 0;
  std::span<const std::uint8_t> data;
};

// Joins the chunks in sequence order; empty when they are not exactly 1 to count once each.
std::vector<std::uint8_t> joinChunks(std::vector<IccChunk> chunks) {
  std::sort(chunks.begin(), chunks.end(),
            [](const IccChunk& a, const IccChunk& b) { return a.sequence < b.sequence; });
  std::vector<std::uint8_t> profile;
  const int count = static_cast<int>(chunks.size());
  for (int i = 0; i < count; ++i) {
    const IccChunk& chunk = chunks[static_cast<std::size_t>(i)];
    if (chunk.sequence != i + 1 || chunk.count != count) return {};
    profile.insert(profile.end(), chunk.data.begin(), chunk.data.end());
  }
  return profile;
}

// The frame header (SOF) of a JPEG: its size and each component's sampling factors.
struct FrameHeader {
  bool progressive = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::pair<int, int>> sampling;  // horizontal, vertical
};

bool isFrameMarker(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != kDefineHuffman &&
         marker != kDefineArithmetic && marker != kJpegExtension;
}

std::optional<FrameHeader> readFrameHeader(std::uint8_t marker,
                                           std::span<const std::uint8_t> payload) {
  if (payload.size() < 6) return std::nullopt;
  FrameHeader frame;
  // SOF2, SOF6, SOF10 and SOF14 are progressive.
  frame.progressive = (marker & 0x03) == 0x02;
  frame.height = std::uint32_t{payload[1]} << 8 | payload[2];
  frame.width = std::uint32_t{payload[3]} << 8 | payload[4];
  const std::size_t components = payload[5];
  if (payload.size() < 6 + 3 * components) return std::nullopt;
  for (std::size_t c = 0; c < components; ++c) {
    const std::uint8_t factors = payload[6 + 3 * c + 1];
    frame.sampling.emplace_back(std::max(1, factors >> 4), std::max(1, factors & 0x0F));
  }
  return frame;
}

// 128 bytes (64 coefficients of two bytes) per block of each component, the picture rounded up
// to whole MCUs, as libjpeg's coefficient buffer holds them.
std::uint64_t coefficientBytesOf(const FrameHeader& frame) {
  int maxH = 1;
  int maxV = 1;
  for (const auto& [h, v] : frame.sampling) {
    maxH = std::max(maxH, h);
    maxV = std::max(maxV, v);
  }
  const std::uint64_t mcuWidth = std::uint64_t{8} * static_cast<std::uint64_t>(maxH);
  const std::uint64_t mcuHeight = std::uint64_t{8} * static_cast<std::uint64_t>(maxV);
  const std::uint64_t mcuColumns = (std::uint64_t{frame.width} + mcuWidth - 1) / mcuWidth;
  const std::uint64_t mcuRows = (std::uint64_t{frame.height} + mcuHeight - 1) / mcuHeight;
  std::uint64_t blocks = 0;
  for (const auto& [h, v] : frame.sampling) {
    blocks += mcuColumns * static_cast<std::uint64_t>(h) * mcuRows * static_cast<std::uint64_t>(v);
  }
  return blocks * 128;
}

}  // namespace

std::optional<JpegSegments> readJpegSegments(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4 || bytes[0] != kMarkerStart || bytes[1] != kStartOfImage) {
    return std::nullopt;
  }
  JpegSegments segments;
  std::vector<IccChunk> iccChunks;
  std::optional<FrameHeader> frame;
  std::size_t at = 2;
  while (true) {
    // Markers may be padded with any number of 0xFF bytes.
    if (at >= bytes.size() || bytes[at] != kMarkerStart) return std::nullopt;
    while (at < bytes.size() && bytes[at] == kMarkerStart) ++at;
    if (at >= bytes.size()) return std::nullopt;
    const std::uint8_t marker = bytes[at++];
    if (marker == kStartOfScan) {
      // The scan's own header must be there too, for a decoder reading the same bytes.
      if (at + 2 > bytes.size() ||
          at + (std::size_t{bytes[at]} << 8 | bytes[at + 1]) > bytes.size()) {
        return std::nullopt;
      }
      // A scan that leaves out components, or a progressive frame, has the decoder keep every
      // coefficient until the last scan.
      const std::size_t scanComponents = at + 2 < bytes.size() ? bytes[at + 2] : 0;
      if (frame && (frame->progressive || scanComponents < frame->sampling.size())) {
        segments.coefficientBytes = coefficientBytesOf(*frame);
      }
      break;
    }
    if (marker == kEndOfImage || marker == kStartOfImage) return std::nullopt;
    // Standalone markers (restart markers, TEM) carry no length.
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    if (at + 2 > bytes.size()) return std::nullopt;
    const std::size_t length = std::size_t{bytes[at]} << 8 | bytes[at + 1];
    if (length < 2 || at + length > bytes.size()) return std::nullopt;
    const std::span<const std::uint8_t> payload = bytes.subspan(at + 2, length - 2);
    at += length;
    if (isFrameMarker(marker)) {
      frame = readFrameHeader(marker, payload);
    } else if (marker == kApp1 && startsWith(payload, kExifPrefix, kExifPrefixSize)) {
      segments.exifBlocks.push_back(payload.subspan(kExifPrefixSize));
    } else if (marker == kApp2 && startsWith(payload, kIccPrefix, kIccPrefixSize)) {
      if (payload.size() < kIccPrefixSize + 2) {
        segments.iccProfileBroken = true;
        continue;
      }
      iccChunks.push_back({payload[kIccPrefixSize], payload[kIccPrefixSize + 1],
                           payload.subspan(kIccPrefixSize + 2)});
    } else if (marker == kApp14 && startsWith(payload, kAdobePrefix, sizeof kAdobePrefix - 1)) {
      segments.adobeSegment = true;
    }
  }
  if (!iccChunks.empty()) {
    segments.iccProfile = joinChunks(std::move(iccChunks));
    if (segments.iccProfile.empty()) segments.iccProfileBroken = true;
  }
  return segments;
}

}  // namespace vellum
