// The frame, tables and single scan of a baseline JPEG, read from its bytes, for the eighth-scale
// decoder (jpeg_eighth_scale.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vellum {

// One Huffman table as a DHT segment gives it: how many codes of each length 1 to 16, and the
// symbols in code order.
struct JpegHuffmanTable {
  std::array<std::uint8_t, 17> counts{};  // counts[length], length 1 to 16
  std::vector<std::uint8_t> symbols;
};

// A component of the frame, with the tables its scan gives it.
struct JpegScanComponent {
  int horizontalSampling = 1;
  int verticalSampling = 1;
  std::array<std::uint16_t, 64> quantisation{};  // In zigzag order, as the file stores it.
  int dcTable = 0;                               // Index in JpegScanLayout::huffmanTables.
  int acTable = 4;
};

// A JPEG whose first scan is baseline (or extended, 8-bit) Huffman-coded, holds every component in
// frame order and has no restart markers.
struct JpegScanLayout {
  int width = 0;
  int height = 0;
  std::vector<JpegScanComponent> components;        // 1 or 3
  std::array<JpegHuffmanTable, 8> huffmanTables{};  // DC 0 to 3, then AC 0 to 3
  std::size_t entropyBegin = 0;  // Offset in the file of the scan's first entropy-coded byte.
};

// Reads the layout from `header`, the first bytes of a JPEG file (from its start-of-image marker
// through at least the first start-of-scan segment). nullopt for anything else: another kind of
// frame (progressive, lossless, arithmetic, 12-bit), a scan without every component or in
// another order, restart markers, tables that are missing or malformed, components other than 1
// or 3, or a header that ends before the scan. nullopt means only "not this decoder's kind of
// file", never that the file is damaged.
std::optional<JpegScanLayout> readJpegScanLayout(std::span<const std::uint8_t> header);

}  // namespace vellum
