/*
 * Walks the marker segments at the front of a JPEG and collects what a decoder of its scan needs:
 * size, sampling, Huffman and quantisation tables, and where the coded data begins.
 * readJpegScanLayout() hands each segment's body to a helper that checks it and stores its values,
 * and the start of scan then joins these into components. Tables may come before or after the
 * frame, but both must precede the scan. The first failed check gives nullopt, so a half-filled
 * layout never reaches the caller.
 */
#include "jpeg_scan_layout.h"

namespace vellum {
namespace {

// The bytes of one marker segment, after its length.
struct Segment {
  std::uint8_t marker = 0;
  // A view into the header passed to readJpegScanLayout(), not a copy.
  std::span<const std::uint8_t> body;
};

// Does no bounds check: the caller must know that at + 1 is inside `bytes`. The result is 0 to
// 65535.
int readBigEndian16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (bytes[at] << 8) | bytes[at + 1];
}

// Kept apart from the layout until the scan header, because the quantisation table named here may
// be defined after the frame.
struct FrameComponent {
  int id = 0;
  int horizontal = 1;
  int vertical = 1;
  int quantisationTable = 0;
};

bool readFrame(std::span<const std::uint8_t> body, JpegScanLayout& layout,
               std::vector<FrameComponent>& components) {
  // The 6 fixed bytes must be there before the reads below; the exact size for `count` components
  // is checked once `count` is known.
  if (body.size() < 6 || body[0] != 8) return false;
  layout.height = readBigEndian16(body, 1);
  layout.width = readBigEndian16(body, 3);
  const int count = body[5];
  if (layout.width == 0 || layout.height == 0 || (count != 1 && count != 3) ||
      body.size() != 6 + 3 * static_cast<std::size_t>(count)) {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    const std::size_t at = 6 + 3 * static_cast<std::size_t>(i);
    // The sampling byte holds two factors: 0x22 gives horizontal 2 and vertical 2. A quantisation
    // table number above 3 is refused here, so it can index the four tables later without another
    // check.
    FrameComponent component{body[at], body[at + 1] >> 4, body[at + 1] & 15, body[at + 2]};
    if (component.horizontal < 1 || component.horizontal > 4 || component.vertical < 1 ||
        component.vertical > 4 || component.quantisationTable > 3) {
      return false;
    }
    for (const FrameComponent& other : components) {
      if (other.id == component.id) return false;
    }
    components.push_back(component);
  }
  if (count == 3) {
    // Full chroma, or chroma halved both ways; other layouts are left to libjpeg-turbo.
    const FrameComponent& luma = components[0];
    // Luma 1 x 1 or 2 x 2 passes, while 2 x 1 is refused. A single grey component skips this test
    // and may have any factors from 1 to 4.
    const bool sameSampling =
        luma.horizontal == luma.vertical && (luma.horizontal == 1 || luma.horizontal == 2);
    for (std::size_t i = 1; i < 3; ++i) {
      if (components[i].horizontal != 1 || components[i].vertical != 1) return false;
    }
    if (!sameSampling) return false;
  }
  return true;
}

// One segment may hold several tables back to back, so this loops until the body is used up. A
// table for a slot already filled replaces the earlier one.
bool readHuffmanTables(std::span<const std::uint8_t> body, JpegScanLayout& layout,
                       std::array<bool, 8>& defined) {
  std::size_t at = 0;
  while (at < body.size()) {
    if (body.size() - at < 17) return false;
    const int kind = body[at] >> 4;
    const int slot = body[at] & 15;
    if (kind > 1 || slot > 3) return false;
    JpegHuffmanTable table;
    std::size_t total = 0;
    for (int length = 1; length <= 16; ++length) {
      table.counts[static_cast<std::size_t>(length)] = body[at + static_cast<std::size_t>(length)];
      total += table.counts[static_cast<std::size_t>(length)];
    }
    at += 17;
    // Sixteen counts of up to 255 could add up to 4080, but symbols are single bytes, so more than
    // 256 is refused before any are copied.
    if (total > 256 || body.size() - at < total) return false;
    table.symbols.assign(body.begin() + static_cast<std::ptrdiff_t>(at),
                         body.begin() + static_cast<std::ptrdiff_t>(at + total));
    at += total;
    // DC tables take indices 0 to 3 and AC tables 4 to 7: a leading byte of 0x11 is AC slot 1,
    // index 5.
    const std::size_t index = static_cast<std::size_t>(kind) * 4 + static_cast<std::size_t>(slot);
    layout.huffmanTables[index] = std::move(table);
    defined[index] = true;
  }
  return true;
}

bool readQuantisationTables(std::span<const std::uint8_t> body,
                            std::array<std::array<std::uint16_t, 64>, 4>& tables,
                            std::array<bool, 4>& defined) {
  std::size_t at = 0;
  while (at < body.size()) {
    const int precision = body[at] >> 4;
    const int slot = body[at] & 15;
    const std::size_t size = precision == 0 ? 64 : 128;
    // The loop condition keeps `at` below the size, so subtracting 1 more for the leading byte
    // cannot wrap round.
    if (precision > 1 || slot > 3 || body.size() - at - 1 < size) return false;
    ++at;
    auto& table = tables[static_cast<std::size_t>(slot)];
    for (std::size_t i = 0; i < 64; ++i) {
      // Entries stay in the order of the file, which is zigzag, with the DC entry first; 8-bit and
      // 16-bit tables both end up as 16-bit values.
      table[i] = static_cast<std::uint16_t>(precision == 0 ? body[at + i]
                                                           : readBigEndian16(body, at + 2 * i));
    }
    at += size;
    defined[static_cast<std::size_t>(slot)] = true;
  }
  return true;
}

}  // namespace

std::optional<JpegScanLayout> readJpegScanLayout(std::span<const std::uint8_t> header) {
  if (header.size() < 4 || header[0] != 0xFF || header[1] != 0xD8) return std::nullopt;
  JpegScanLayout layout;
  std::vector<FrameComponent> frame;
  bool haveFrame = false;
  std::array<bool, 8> huffmanDefined{};
  std::array<std::array<std::uint16_t, 64>, 4> quantisation{};
  std::array<bool, 4> quantisationDefined{};
  std::size_t at = 2;
  for (;;) {
    if (at >= header.size() || header[at] != 0xFF) return std::nullopt;
    while (at < header.size() && header[at] == 0xFF) ++at;  // Fill bytes before a marker.
    // `at` is now on the marker code, and the two length bytes after it must exist before they are
    // read.
    if (at + 2 >= header.size()) return std::nullopt;
    const std::uint8_t marker = header[at];
    const auto length = static_cast<std::size_t>(readBigEndian16(header, at + 1));
    // The length counts its own two bytes, so less than 2 is malformed and exactly 2 is an empty
    // body.
    if (length < 2 || header.size() - (at + 1) < length) return std::nullopt;
    const Segment segment{marker, header.subspan(at + 3, length - 2)};
    // With the marker code at 3 and a length of 16, the body is bytes 6 to 19 and `at` becomes 20,
    // the next segment's 0xFF.
    at += 1 + length;
    if (segment.marker == 0xC0 || segment.marker == 0xC1) {
      if (haveFrame || !readFrame(segment.body, layout, frame)) return std::nullopt;
      haveFrame = true;
    } else if (segment.marker == 0xC4) {
      if (!readHuffmanTables(segment.body, layout, huffmanDefined)) return std::nullopt;
    } else if (segment.marker == 0xDB) {
      if (!readQuantisationTables(segment.body, quantisation, quantisationDefined))
        return std::nullopt;
    } else if (segment.marker == 0xDD) {
      // A restart interval other than 0 is refused, so an accepted scan is one unbroken run of
      // codes.
      if (segment.body.size() != 2 || readBigEndian16(segment.body, 0) != 0) return std::nullopt;
    } else if (segment.marker == 0xDA) {
      const std::span<const std::uint8_t> body = segment.body;
      // The scan must hold all the frame's components, and the loop below also requires them in
      // the frame's order. Scans that split the components are refused.
      if (!haveFrame || body.empty() || body[0] != frame.size() ||
          body.size() != 1 + 2 * frame.size() + 3) {
        return std::nullopt;
      }
      for (std::size_t i = 0; i < frame.size(); ++i) {
        const std::uint8_t id = body[1 + 2 * i];
        const int dc = body[2 + 2 * i] >> 4;
        const int ac = body[2 + 2 * i] & 15;
        const auto table = static_cast<std::size_t>(frame[i].quantisationTable);
        // The range tests on `dc` and `ac` come first because they guard the array lookups after
        // them.
        if (id != frame[i].id || dc > 3 || ac > 3 ||
            !huffmanDefined[static_cast<std::size_t>(dc)] ||
            !huffmanDefined[4 + static_cast<std::size_t>(ac)] || !quantisationDefined[table]) {
          return std::nullopt;
        }
        JpegScanComponent component;
        component.horizontalSampling = frame[i].horizontal;
        component.verticalSampling = frame[i].vertical;
        component.quantisation = quantisation[table];
        component.dcTable = dc;
        component.acTable = 4 + ac;
        layout.components.push_back(component);
      }
      const std::size_t spectral = 1 + 2 * frame.size();
      // Coefficients 0 to 63 with no successive approximation: each block is coded whole in this
      // one scan.
      if (body[spectral] != 0 || body[spectral + 1] != 63 || body[spectral + 2] != 0) {
        return std::nullopt;
      }
      // `at` has already moved past the scan header, so this is the offset of the first
      // entropy-coded byte from the start of `header`.
      layout.entropyBegin = at;
      return layout;
    } else if (!(segment.marker >= 0xE0 && segment.marker <= 0xEF) && segment.marker != 0xFE) {
      // Any other frame, or a marker out of place: not a plain baseline JPEG.
      return std::nullopt;
    }
  }
}

}  // namespace vellum
