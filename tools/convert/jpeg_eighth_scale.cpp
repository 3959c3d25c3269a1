#include "jpeg_eighth_scale.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace vellum {
namespace {

// ---- Huffman tables -------------------------------------------------------------------------

constexpr int kLookupBits = 11;

// A lookup entry for the next kLookupBits bits: how many bits the code (and, where they fit, its
// extra bits) take; for AC codes the zero run before the value, or the end of the block.
// Bits 0-4: bits consumed (0: longer code or none, see slowDecode()); 5-9: run (AC); 10: end of
// block; 11: run of sixteen zeros; 12-15: extra bits still to read; 16-31: the value when the
// extra bits were read with the code.
constexpr std::uint32_t kEndOfBlock = 1u << 10;
constexpr std::uint32_t kSixteenZeros = 1u << 11;

int extend(int bits, int size) { return bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits; }

struct HuffmanDecoder {
  std::array<std::uint32_t, 1 << kLookupBits> lookup{};
  std::array<std::int32_t, 18> maxCode{};  // Largest code of each length, -1 for none.
  std::array<std::int32_t, 17> valueOffset{};
  std::array<std::uint8_t, 256> symbols{};
};

std::uint32_t entryFor(std::uint8_t symbol, int length, bool ac, int followingBits,
                       int followingCount) {
  const int run = ac ? symbol >> 4 : 0;
  const int size = ac ? symbol & 15 : symbol;
  if (ac && size == 0) {
    return static_cast<std::uint32_t>(length) | (run == 15 ? kSixteenZeros : kEndOfBlock);
  }
  std::uint32_t entry = static_cast<std::uint32_t>(length) | static_cast<std::uint32_t>(run) << 5;
  if (size == 0) return entry;  // A DC difference of zero.
  if (size <= followingCount) {
    const int bits = followingBits >> (followingCount - size);
    const auto value = static_cast<std::uint16_t>(extend(bits, size));
    return (static_cast<std::uint32_t>(length + size)) | static_cast<std::uint32_t>(run) << 5 |
           static_cast<std::uint32_t>(value) << 16;
  }
  return entry | static_cast<std::uint32_t>(size) << 12;
}

// Builds the decoder as libjpeg-turbo's jpeg_make_d_derived_tbl() would, refusing what it refuses.
bool buildDecoder(const JpegHuffmanTable& table, bool ac, HuffmanDecoder& decoder) {
  std::size_t count = 0;
  for (int length = 1; length <= 16; ++length) count += table.counts[length];
  if (count > 256 || table.symbols.size() != count) return false;
  if (!ac) {
    for (const std::uint8_t symbol : table.symbols) {
      if (symbol > 15) return false;
    }
  }
  std::copy(table.symbols.begin(), table.symbols.end(), decoder.symbols.begin());
  std::int32_t code = 0;
  std::size_t index = 0;
  for (int length = 1; length <= 16; ++length) {
    const int codes = table.counts[static_cast<std::size_t>(length)];
    decoder.valueOffset[static_cast<std::size_t>(length)] = static_cast<std::int32_t>(index) - code;
    for (int i = 0; i < codes; ++i, ++code, ++index) {
      if (length <= kLookupBits) {
        const int spare = kLookupBits - length;
        const std::size_t first = static_cast<std::size_t>(code) << spare;
        for (int following = 0; following < (1 << spare); ++following) {
          decoder.lookup[first + static_cast<std::size_t>(following)] =
              entryFor(table.symbols[index], length, ac, following, spare);
        }
      }
    }
    decoder.maxCode[static_cast<std::size_t>(length)] = codes > 0 ? code - 1 : -1;
    // No code may be all ones.
    if (codes > 0 && code >= (std::int32_t{1} << length)) return false;
    code <<= 1;
  }
  decoder.maxCode[17] = 0x7FFFFFFF;
  return true;
}

// ---- Reading bits ---------------------------------------------------------------------------

std::uint64_t loadBigEndian64(const std::uint8_t* at) {
  std::uint64_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return __builtin_bswap64(value);
}

// Bits of the unstuffed entropy-coded data, most significant first. The data must be followed
// by enough zero bytes for any MCU read past its end (see kPadding).
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::uint64_t position) : data_(data) { seek(position); }

  void seek(std::uint64_t position) {
    next_ = data_ + position / 8;
    buffer_ = 0;
    count_ = 0;
    refill();
    consume(static_cast<int>(position % 8));
  }
  // At least 56 bits ready after this.
  void refill() {
    buffer_ |= loadBigEndian64(next_) >> count_;
    next_ += (63 - count_) >> 3;
    count_ |= 56;
  }
  [[nodiscard]] std::uint64_t position() const {
    return static_cast<std::uint64_t>(next_ - data_) * 8 - static_cast<std::uint64_t>(count_);
  }
  [[nodiscard]] std::uint32_t peek(int bits) const {
    return static_cast<std::uint32_t>(buffer_ >> (64 - bits));
  }
  void consume(int bits) {
    buffer_ <<= bits;
    count_ -= bits;
  }

 private:
  const std::uint8_t* data_;
  const std::uint8_t* next_ = nullptr;
  std::uint64_t buffer_ = 0;
  int count_ = 0;
};

// The most bits one MCU can take (six blocks of 64 codes of 16 bits and 15 extra bits): the data
// is followed by this many zero bytes, so that an MCU read past the end stays inside the buffer.
constexpr std::size_t kPadding = 6 * 64 * 31 / 8 + 64;

// The symbol of a code longer than kLookupBits (or -1 for none): as libjpeg-turbo's
// jpeg_huff_decode(), the shortest length whose code is at most that length's largest.
int slowDecode(const HuffmanDecoder& decoder, BitReader& bits) {
  const std::uint32_t next16 = bits.peek(16);
  for (int length = kLookupBits + 1; length <= 16; ++length) {
    const auto code = static_cast<std::int32_t>(next16 >> (16 - length));
    if (code <= decoder.maxCode[static_cast<std::size_t>(length)]) {
      bits.consume(length);
      return decoder.symbols[static_cast<std::size_t>(
          (code + decoder.valueOffset[static_cast<std::size_t>(length)]) & 0xFF)];
    }
  }
  return -1;
}

// Reads one code and its extra bits as an entry would give them: sets `entry` as if the code had
// been in the lookup table with its extra bits read. False for a bad code.
bool readCode(const HuffmanDecoder& decoder, bool ac, BitReader& bits, std::uint32_t& entry) {
  entry = decoder.lookup[bits.peek(kLookupBits)];
  if ((entry & 31) != 0) {
    bits.consume(static_cast<int>(entry & 31));
    const int extra = static_cast<int>(entry >> 12) & 15;
    if (extra != 0) {
      const auto value =
          static_cast<std::uint16_t>(extend(static_cast<int>(bits.peek(extra)), extra));
      bits.consume(extra);
      entry = (entry & 0x3FF) | static_cast<std::uint32_t>(value) << 16;
    }
    return true;
  }
  const int symbol = slowDecode(decoder, bits);
  if (symbol < 0) return false;
  const int run = ac ? symbol >> 4 : 0;
  const int size = ac ? symbol & 15 : symbol;
  if (ac && size == 0) {
    entry = run == 15 ? kSixteenZeros : kEndOfBlock;
    return true;
  }
  std::uint16_t value = 0;
  if (size != 0) {
    value = static_cast<std::uint16_t>(extend(static_cast<int>(bits.peek(size)), size));
    bits.consume(size);
  }
  entry = static_cast<std::uint32_t>(run) << 5 | static_cast<std::uint32_t>(value) << 16;
  return true;
}

// ---- MCUs -----------------------------------------------------------------------------------

// Zigzag position to natural (row-major) position, with the 16 entries libjpeg-turbo adds so
// that a run past the end lands on the last coefficient.
constexpr std::array<int, 80> kNaturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
    40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
    47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// The coefficients the 2 x 2 inverse DCT reads (rows and columns 0, 1, 3, 5 and 7), each at its
// place among 25 kept; -1 for the others. Indexed by natural position.
constexpr int kKeptIndex(int natural) {
  constexpr std::array<int, 8> kPlace = {0, 1, -1, 2, -1, 3, -1, 4};
  const int row = kPlace[static_cast<std::size_t>(natural / 8)];
  const int column = kPlace[static_cast<std::size_t>(natural % 8)];
  return row < 0 || column < 0 ? -1 : row * 5 + column;
}
constexpr int kKept = 25;

// Where each zigzag position of a 2 x 2 block's coefficients is kept (-1: dropped).
constexpr std::array<int, 80> kKeptAtZigzag = [] {
  std::array<int, 80> kept{};
  for (std::size_t k = 0; k < kept.size(); ++k) kept[k] = kKeptIndex(kNaturalOrder[k]);
  return kept;
}();

// How the blocks of one MCU are kept in a record of int16 values: each block of the components
// read at one pixel a block keeps its DC value; each chroma block of a 4:2:0 picture keeps the
// 25 coefficients of kKeptIndex().
struct McuShape {
  int lumaBlocks = 1;        // 1 or 4 (2 x 2)
  int chromaComponents = 0;  // 0 or 2
  bool chromaKept = false;   // 4:2:0: chroma blocks keep 25 coefficients
  [[nodiscard]] int chromaSize() const { return chromaKept ? kKept : 1; }
  [[nodiscard]] int recordSize() const { return lumaBlocks + chromaComponents * chromaSize(); }
  // The place of component c's last DC value in a record.
  [[nodiscard]] int lastDc(int component) const {
    return component == 0 ? lumaBlocks - 1 : lumaBlocks + (component - 1) * chromaSize();
  }
};

struct Tables {
  McuShape shape;
  int components = 1;
  std::array<const HuffmanDecoder*, 3> dc{};
  std::array<const HuffmanDecoder*, 3> ac{};
};

using Predictors = std::array<std::uint16_t, 3>;

// Reads one block's codes: its DC difference (added to `predictor`, stored at out[0]) and, with
// `keep`, its kept AC coefficients at out[kKeptAtZigzag[k]]. False for a bad code.
template <bool keep>
bool readBlock(const HuffmanDecoder& dc, const HuffmanDecoder& ac, BitReader& bits,
               std::uint16_t& predictor, std::int16_t* out) {
  bits.refill();
  std::uint32_t entry = dc.lookup[bits.peek(kLookupBits)];
  if ((entry & 31) != 0 && (entry >> 12 & 15) == 0) {
    bits.consume(static_cast<int>(entry & 31));
  } else if (!readCode(dc, false, bits, entry)) {
    return false;
  }
  predictor = static_cast<std::uint16_t>(predictor + (entry >> 16));
  out[0] = static_cast<std::int16_t>(predictor);
  for (int k = 1; k < 64; ++k) {
    bits.refill();
    entry = ac.lookup[bits.peek(kLookupBits)];
    if ((entry & 31) != 0 && (entry >> 12 & 15) == 0) {
      bits.consume(static_cast<int>(entry & 31));
    } else if (!readCode(ac, true, bits, entry)) {
      return false;
    }
    if ((entry & kEndOfBlock) != 0) break;
    if ((entry & kSixteenZeros) != 0) {
      k += 15;
      continue;
    }
    k += static_cast<int>(entry >> 5 & 31);
    if constexpr (keep) {
      const int place = kKeptAtZigzag[static_cast<std::size_t>(k)];
      if (place >= 0) out[place] = static_cast<std::int16_t>(entry >> 16);
    }
  }
  return true;
}

// Reads one MCU into `record` (recordSize() values), updating `predictors`. False for a bad code
// (then `predictors` is as it was).
bool readMcu(const Tables& tables, BitReader& bits, Predictors& predictors, std::int16_t* record) {
  Predictors next = predictors;
  const McuShape& shape = tables.shape;
  for (int block = 0; block < shape.lumaBlocks; ++block) {
    if (!readBlock<false>(*tables.dc[0], *tables.ac[0], bits, next[0], record + block))
      return false;
  }
  for (int c = 1; c <= shape.chromaComponents; ++c) {
    std::int16_t* out =
        record + shape.lumaBlocks + static_cast<std::ptrdiff_t>(c - 1) * shape.chromaSize();
    const auto i = static_cast<std::size_t>(c);
    if (shape.chromaKept) {
      std::fill(out, out + kKept, std::int16_t{0});
      if (!readBlock<true>(*tables.dc[i], *tables.ac[i], bits, next[i], out)) return false;
    } else if (!readBlock<false>(*tables.dc[i], *tables.ac[i], bits, next[i], out)) {
      return false;
    }
  }
  predictors = next;
  return true;
}

// ---- Decoding pieces at once ----------------------------------------------------------------

// Bit positions in the data, which is smaller than kMostDataBytes.
using BitPosition = std::uint32_t;
constexpr std::size_t kMostDataBytes = (std::size_t{1} << 29) - kPadding;

// What one thread decoded: MCUs from its piece's start on, as if one started there.
struct Piece {
  std::uint64_t begin = 0;          // Bit position where it started.
  std::uint64_t limit = 0;          // It reads MCUs starting before this (the next piece's begin).
  std::vector<BitPosition> starts;  // Where each MCU it read starts,
  std::vector<BitPosition> ends;    // and where it ends.
  std::vector<std::int16_t> records;  // Their records, one after another (and room for more).
  std::vector<BitPosition> failures;  // Where MCUs with bad codes started, in order.
  std::uint64_t end = 0;              // Where the MCU after the last one read starts.
  Predictors predictors{};            // After the last MCU read.
  bool outOfData = false;             // Its last MCU ran past the end of the data.
  // Where it fell into step with a later piece: that piece, the index of the MCU there among
  // its starts, and how many MCUs this one had read by then. synced < 0 when it did not.
  int synced = -1;
  std::size_t syncedMcu = 0;
  std::size_t mcusBeforeSync = 0;
};

// Reads MCUs into `piece` from bits' position while they start before `until` and the data lasts;
// stops early when `stop(position)` says so (at an MCU start). After a bad code it goes on from the
// next bit, as the next MCU's start.
template <class Stop>
void readMcus(const Tables& tables, std::uint64_t dataBits, std::uint64_t until,
              std::size_t mostMcus, BitReader& bits, Piece& piece, Stop stop) {
  const auto size = static_cast<std::size_t>(tables.shape.recordSize());
  for (;;) {
    const std::uint64_t start = bits.position();
    if (start >= until || start >= dataBits || piece.starts.size() >= mostMcus || stop(start))
      break;
    const std::size_t used = piece.starts.size() * size;
    if (piece.records.size() < used + size) {
      piece.records.resize(used + size * 256);
    }
    if (!readMcu(tables, bits, piece.predictors, piece.records.data() + used)) {
      piece.failures.push_back(static_cast<BitPosition>(start));
      bits.seek(start + 1);
      continue;
    }
    if (bits.position() > dataBits) {
      piece.outOfData = true;
      bits.seek(start);
      break;
    }
    piece.starts.push_back(static_cast<BitPosition>(start));
    piece.ends.push_back(static_cast<BitPosition>(bits.position()));
  }
  piece.end = bits.position();
}

// A stretch of the true sequence of MCUs: MCUs [from, to) of a piece, the first of them MCU
// `first` of the picture, with `offset` added to each component's DC values.
struct Stretch {
  const Piece* piece = nullptr;
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t first = 0;
  Predictors offset{};
};

// Puts the pieces' work together into the picture's MCUs; false when it cannot be proven right
// (a bad code or the end of the data inside the true sequence, or bytes left after it).
bool stitch(const std::vector<Piece>& pieces, const McuShape& shape, int components,
            std::size_t totalMcus, std::uint64_t dataBits, std::vector<Stretch>& stretches) {
  std::size_t index = 0;
  std::size_t from = 0;
  std::size_t done = 0;
  Predictors truth{};
  const auto size = static_cast<std::size_t>(shape.recordSize());
  for (;;) {
    const Piece& piece = pieces[index];
    const bool synced = piece.synced >= 0;
    const std::size_t read = synced ? piece.mcusBeforeSync : piece.starts.size();
    const std::size_t used = std::min(read - std::min(read, from), totalMcus - done);
    const bool last = done + used == totalMcus;
    if (used == 0 || (!last && !synced)) return false;  // The data ended, or a bad code, first.
    // Where the true sequence leaves this piece: the end of its last MCU, or where the next
    // piece takes over.
    const std::uint64_t usedFrom = piece.starts[from];
    const std::uint64_t usedTo =
        last ? piece.ends[from + used - 1]
             : pieces[static_cast<std::size_t>(piece.synced)].starts[piece.syncedMcu];
    // A bad code inside what counts: libjpeg-turbo would stop there.
    const auto failure = std::lower_bound(piece.failures.begin(), piece.failures.end(), usedFrom);
    if (failure != piece.failures.end() && *failure < usedTo) return false;
    Stretch stretch{&piece, from, from + used, done, {}};
    for (int c = 0; c < components; ++c) {
      const auto i = static_cast<std::size_t>(c);
      const auto dcAt = [&](std::size_t mcu) {
        return static_cast<std::uint16_t>(
            piece.records[mcu * size + static_cast<std::size_t>(shape.lastDc(c))]);
      };
      const std::uint16_t before = from == 0 ? std::uint16_t{0} : dcAt(from - 1);
      stretch.offset[i] = static_cast<std::uint16_t>(truth[i] - before);
      truth[i] = static_cast<std::uint16_t>(dcAt(from + used - 1) + stretch.offset[i]);
    }
    stretches.push_back(stretch);
    done += used;
    // libjpeg-turbo warns of any whole byte left after the last MCU.
    if (last) return usedTo <= dataBits && dataBits - usedTo < 8;
    index = static_cast<std::size_t>(piece.synced);
    from = piece.syncedMcu;
  }
}

// ---- Pixels ---------------------------------------------------------------------------------

// libjpeg-turbo's range limit after an inverse DCT, for a value before the +128 (RANGE_MASK).
std::uint8_t idctRange(int value) {
  const int i = value & 1023;
  if (i < 128) return static_cast<std::uint8_t>(i + 128);
  if (i < 512) return 255;
  if (i < 896) return 0;
  return static_cast<std::uint8_t>(i - 896);
}

// jpeg_idct_1x1(): the DC value dequantised, divided by 8 with rounding.
std::uint8_t idct1x1(int dc, int quantisation) { return idctRange((dc * quantisation + 4) >> 3); }

// jpeg_idct_2x2() of libjpeg-turbo (jidctred.c), on the 25 kept coefficients with their
// quantisation values (same places).
void idct2x2(const std::int16_t* kept, const int* quantisation, std::uint8_t out[2][2]) {
  constexpr int kConstBits = 13;
  constexpr int kPass1Bits = 2;
  constexpr std::int64_t k0720959822 = 5906;
  constexpr std::int64_t k0850430095 = 6967;
  constexpr std::int64_t k1272758580 = 10426;
  constexpr std::int64_t k3624509785 = 29692;
  auto descale = [](std::int64_t x, int n) { return (x + (std::int64_t{1} << (n - 1))) >> n; };
  std::int64_t work[2][5];
  for (int column = 0; column < 5; ++column) {
    auto at = [&](int row) {
      return std::int64_t{kept[row * 5 + column]} * quantisation[row * 5 + column];
    };
    const std::int64_t even = at(0) * (std::int64_t{1} << (kConstBits + 2));
    const std::int64_t odd =
        at(4) * -k0720959822 + at(3) * k0850430095 + at(2) * -k1272758580 + at(1) * k3624509785;
    work[0][column] = static_cast<int>(descale(even + odd, kConstBits - kPass1Bits + 2));
    work[1][column] = static_cast<int>(descale(even - odd, kConstBits - kPass1Bits + 2));
  }
  for (int row = 0; row < 2; ++row) {
    const std::int64_t* w = work[row];
    const std::int64_t even = w[0] * (std::int64_t{1} << (kConstBits + 2));
    const std::int64_t odd =
        w[4] * -k0720959822 + w[3] * k0850430095 + w[2] * -k1272758580 + w[1] * k3624509785;
    constexpr int kShift = kConstBits + kPass1Bits + 3 + 2;
    out[row][0] = idctRange(static_cast<int>(descale(even + odd, kShift)));
    out[row][1] = idctRange(static_cast<int>(descale(even - odd, kShift)));
  }
}

// libjpeg-turbo's YCbCr to RGB (jdcolor.c), to 8 bits.
struct ColourTables {
  std::array<int, 256> crRed{};
  std::array<int, 256> cbBlue{};
  std::array<std::int32_t, 256> crGreen{};
  std::array<std::int32_t, 256> cbGreen{};
  ColourTables() {
    constexpr int kScaleBits = 16;
    constexpr std::int32_t kHalf = std::int32_t{1} << (kScaleBits - 1);
    // FIX(1.40200), FIX(1.77200), FIX(0.71414) and FIX(0.34414) of jdcolor.c: x * 2^16, rounded.
    constexpr std::int32_t kCrRed = 91881;
    constexpr std::int32_t kCbBlue = 116130;
    constexpr std::int32_t kCrGreen = 46802;
    constexpr std::int32_t kCbGreen = 22554;
    for (int i = 0; i < 256; ++i) {
      const int x = i - 128;
      crRed[static_cast<std::size_t>(i)] = (kCrRed * x + kHalf) >> kScaleBits;
      cbBlue[static_cast<std::size_t>(i)] = (kCbBlue * x + kHalf) >> kScaleBits;
      crGreen[static_cast<std::size_t>(i)] = -kCrGreen * x;
      cbGreen[static_cast<std::size_t>(i)] = -kCbGreen * x + kHalf;
    }
  }
  void toRgb(int y, int cb, int cr, std::uint8_t* out) const {
    auto clamp = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    const auto b = static_cast<std::size_t>(cb);
    const auto r = static_cast<std::size_t>(cr);
    out[0] = clamp(y + crRed[r]);
    out[1] = clamp(y + ((cbGreen[b] + crGreen[r]) >> 16));
    out[2] = clamp(y + cbBlue[b]);
  }
};

struct Geometry {
  int width = 0;  // Of the result.
  int height = 0;
  int mcusAcross = 0;
  std::size_t mcus = 0;
};

// Turns one stretch's records into pixels of `grid`.
void paint(const Stretch& stretch, const Tables& tables, const JpegScanLayout& layout,
           const Geometry& geometry, const ColourTables& colour, PixelGrid& grid) {
  const McuShape& shape = tables.shape;
  const auto size = static_cast<std::size_t>(shape.recordSize());
  const int lumaQuantisation = layout.components[0].quantisation[0];
  std::array<int, 3> dcQuantisation{};
  std::array<std::array<int, kKept>, 3> keptQuantisation{};
  for (std::size_t c = 0; c < layout.components.size(); ++c) {
    dcQuantisation[c] = layout.components[c].quantisation[0];
    for (std::size_t k = 0; k < 64; ++k) {
      const int place = kKeptAtZigzag[k];
      if (place >= 0) {
        keptQuantisation[c][static_cast<std::size_t>(place)] = layout.components[c].quantisation[k];
      }
    }
  }
  const auto channels = static_cast<std::size_t>(grid.channels);
  const auto rowBytes = static_cast<std::size_t>(grid.width) * channels;
  int mcuX = static_cast<int>(stretch.first % static_cast<std::size_t>(geometry.mcusAcross));
  int mcuY = static_cast<int>(stretch.first / static_cast<std::size_t>(geometry.mcusAcross));
  for (std::size_t r = stretch.from; r < stretch.to; ++r,
                   mcuY += ++mcuX == geometry.mcusAcross ? 1 : 0,
                   mcuX = mcuX == geometry.mcusAcross ? 0 : mcuX) {
    const std::int16_t* record = stretch.piece->records.data() + r * size;
    auto dc = [&](int place, int component) {
      return static_cast<std::int16_t>(static_cast<std::uint16_t>(record[place]) +
                                       stretch.offset[static_cast<std::size_t>(component)]);
    };
    if (tables.components == 1) {
      grid.pixels[static_cast<std::size_t>(mcuY) * rowBytes + static_cast<std::size_t>(mcuX)] =
          idct1x1(dc(0, 0), lumaQuantisation);
      continue;
    }
    if (!shape.chromaKept) {
      std::uint8_t* out = grid.pixels.data() + static_cast<std::size_t>(mcuY) * rowBytes +
                          static_cast<std::size_t>(mcuX) * 3;
      colour.toRgb(idct1x1(dc(0, 0), lumaQuantisation), idct1x1(dc(1, 1), dcQuantisation[1]),
                   idct1x1(dc(2, 2), dcQuantisation[2]), out);
      continue;
    }
    std::uint8_t chroma[2][2][2];
    for (int c = 1; c <= 2; ++c) {
      std::int16_t kept[kKept];
      const std::int16_t* stored = record + 4 + static_cast<std::ptrdiff_t>(c - 1) * kKept;
      std::copy(stored, stored + kKept, kept);
      kept[0] = dc(4 + (c - 1) * kKept, c);
      idct2x2(kept, keptQuantisation[static_cast<std::size_t>(c)].data(), chroma[c - 1]);
    }
    for (int block = 0; block < 4; ++block) {
      const int x = mcuX * 2 + block % 2;
      const int y = mcuY * 2 + block / 2;
      if (x >= geometry.width || y >= geometry.height) continue;
      std::uint8_t* out = grid.pixels.data() + static_cast<std::size_t>(y) * rowBytes +
                          static_cast<std::size_t>(x) * 3;
      colour.toRgb(idct1x1(dc(block, 0), lumaQuantisation), chroma[0][block / 2][block % 2],
                   chroma[1][block / 2][block % 2], out);
    }
  }
}

// ---- Reading the file -----------------------------------------------------------------------

// The entropy-coded data with its stuffed zero bytes taken out, for readMappedSafely().
struct Unstuffing {
  const std::uint8_t* from = nullptr;  // The first entropy-coded byte.
  const std::uint8_t* fileEnd = nullptr;
  std::uint8_t* to = nullptr;  // Room for fileEnd - from bytes.
  std::size_t size = 0;        // Bytes written.
  bool endOfImage = false;     // The data ended with the end-of-image marker.
};

void unstuff(void* context) {
  auto* job = static_cast<Unstuffing*>(context);
  const std::uint8_t* at = job->from;
  std::uint8_t* out = job->to;
  for (;;) {
    const auto* mark = static_cast<const std::uint8_t*>(
        std::memchr(at, 0xFF, static_cast<std::size_t>(job->fileEnd - at)));
    if (mark == nullptr) {
      // No marker at the end: libjpeg-turbo would warn of the data ending early.
      job->size = 0;
      return;
    }
    const auto run = static_cast<std::size_t>(mark - at);
    std::memcpy(out, at, run);
    out += run;
    if (mark + 1 >= job->fileEnd) return;
    if (mark[1] != 0) {
      job->size = static_cast<std::size_t>(out - job->to);
      job->endOfImage = mark[1] == 0xD9;
      return;
    }
    *out++ = 0xFF;
    at = mark + 2;
  }
}

}  // namespace

std::optional<PixelGrid> decodeJpegAtEighthScale(const MappedFile& file,
                                                 const JpegScanLayout& layout, unsigned threads) {
  const std::span<const std::uint8_t> bytes = file.bytes();
  if (layout.entropyBegin >= bytes.size()) return std::nullopt;
  const int components = static_cast<int>(layout.components.size());
  Tables tables;
  tables.components = components;
  const JpegScanComponent& luma = layout.components[0];
  Geometry geometry;
  geometry.width = (layout.width + 7) / 8;
  geometry.height = (layout.height + 7) / 8;
  if (components == 1) {
    tables.shape = {1, 0, false};
    geometry.mcusAcross = geometry.width;
    geometry.mcus =
        static_cast<std::size_t>(geometry.width) * static_cast<std::size_t>(geometry.height);
  } else {
    const bool halved = luma.horizontalSampling == 2;
    tables.shape = {halved ? 4 : 1, 2, halved};
    const int mcuSide = halved ? 16 : 8;
    geometry.mcusAcross = (layout.width + mcuSide - 1) / mcuSide;
    geometry.mcus = static_cast<std::size_t>(geometry.mcusAcross) *
                    static_cast<std::size_t>((layout.height + mcuSide - 1) / mcuSide);
  }
  std::array<HuffmanDecoder, 8> decoders;
  std::array<bool, 8> built{};
  for (std::size_t c = 0; c < layout.components.size(); ++c) {
    for (const int index : {layout.components[c].dcTable, layout.components[c].acTable}) {
      const auto i = static_cast<std::size_t>(index);
      if (!built[i] && !buildDecoder(layout.huffmanTables[i], index >= 4, decoders[i]))
        return std::nullopt;
      built[i] = true;
    }
    tables.dc[c] = &decoders[static_cast<std::size_t>(layout.components[c].dcTable)];
    tables.ac[c] = &decoders[static_cast<std::size_t>(layout.components[c].acTable)];
  }

  try {
    const std::size_t room = bytes.size() - layout.entropyBegin + kPadding;
    const std::unique_ptr<std::uint8_t[]> data =
        std::make_unique_for_overwrite<std::uint8_t[]>(room);
    Unstuffing job{bytes.data() + layout.entropyBegin, bytes.data() + bytes.size(), data.get()};
    if (!readMappedSafely(unstuff, &job) || !job.endOfImage || job.size == 0 ||
        job.size >= kMostDataBytes) {
      return std::nullopt;
    }
    std::fill(data.get() + job.size, data.get() + room, std::uint8_t{0});
    const std::uint64_t dataBits = std::uint64_t{job.size} * 8;

    // Pieces of at least 64 KiB, so that falling into step stays a small part of each.
    constexpr std::size_t kLeastPiece = std::size_t{64} << 10;
    const std::size_t count =
        std::clamp<std::size_t>(job.size / kLeastPiece, 1, std::max(threads, 1u));
    std::vector<Piece> pieces(count);
    for (std::size_t i = 0; i < count; ++i) {
      pieces[i].begin = std::uint64_t{job.size * i / count} * 8;
      pieces[i].limit = i + 1 < count ? std::uint64_t{job.size * (i + 1) / count} * 8 : dataBits;
    }
    // Set by a thread that ran out of memory.
    std::atomic<bool> failed{false};
    const std::size_t mostMcus = 2 * geometry.mcus + 64;
    auto readPiece = [&](std::size_t i) {
      Piece& piece = pieces[i];
      // Room for a share of the MCUs and some, taken by this thread so that it alone touches it.
      const std::size_t share = geometry.mcus / count + geometry.mcus / count / 8 + 64;
      piece.starts.reserve(share);
      piece.ends.reserve(share);
      piece.records.reserve(share * static_cast<std::size_t>(tables.shape.recordSize()));
      BitReader bits(data.get(), piece.begin);
      readMcus(tables, dataBits, piece.limit, mostMcus, bits, piece,
               [](std::uint64_t) { return false; });
    };
    // Each piece but the last reads on until one of its MCUs starts where a later piece's did,
    // into a tail of its own while the others read its starts.
    std::vector<Piece> tails(count);
    auto readIntoStep = [&](std::size_t i) {
      Piece& piece = pieces[i];
      if (i + 1 >= count || piece.outOfData) return;
      Piece& tail = tails[i];
      tail.predictors = piece.predictors;
      std::size_t target = i + 1;
      std::size_t next = 0;
      BitReader bits(data.get(), piece.end);
      readMcus(tables, dataBits, dataBits, mostMcus, bits, tail, [&](std::uint64_t start) {
        while (target < count) {
          const std::vector<BitPosition>& starts = pieces[target].starts;
          while (next < starts.size() && starts[next] < start) ++next;
          if (next < starts.size()) break;
          ++target;
          next = 0;
        }
        if (target < count && pieces[target].starts[next] == start) {
          piece.synced = static_cast<int>(target);
          piece.syncedMcu = next;
          piece.mcusBeforeSync = piece.starts.size() + tail.starts.size();
          return true;
        }
        return false;
      });
    };
    // Once no piece reads another's starts: the tail joins its piece.
    auto joinTail = [&](std::size_t i) {
      Piece& piece = pieces[i];
      Piece& tail = tails[i];
      if (tail.starts.empty() && tail.failures.empty()) return;
      const auto size = static_cast<std::size_t>(tables.shape.recordSize());
      piece.records.resize(piece.starts.size() * size);
      piece.records.insert(
          piece.records.end(), tail.records.begin(),
          tail.records.begin() + static_cast<std::ptrdiff_t>(tail.starts.size() * size));
      piece.starts.insert(piece.starts.end(), tail.starts.begin(), tail.starts.end());
      piece.ends.insert(piece.ends.end(), tail.ends.begin(), tail.ends.end());
      piece.failures.insert(piece.failures.end(), tail.failures.begin(), tail.failures.end());
      piece.end = tail.end;
      piece.predictors = tail.predictors;
      piece.outOfData = tail.outOfData;
    };
    std::vector<Stretch> stretches;
    bool proven = false;
    PixelGrid grid;
    grid.width = geometry.width;
    grid.height = geometry.height;
    grid.channels = components == 1 ? 1 : 3;
    grid.pixels.resize(static_cast<std::size_t>(grid.width) *
                       static_cast<std::size_t>(grid.height) *
                       static_cast<std::size_t>(grid.channels));
    const ColourTables colour;
    auto paintShare = [&](std::size_t i) {
      for (std::size_t s = i; s < stretches.size(); s += count) {
        paint(stretches[s], tables, layout, geometry, colour, grid);
      }
    };
    std::barrier step(static_cast<std::ptrdiff_t>(count));
    // Runs part of the work on this thread; out of memory, it leaves the rest undone.
    auto attempt = [&](auto part) {
      try {
        part();
      } catch (const std::bad_alloc&) {
        failed = true;
      }
    };
    auto work = [&](std::size_t i) {
      attempt([&] { readPiece(i); });
      step.arrive_and_wait();
      if (!failed) attempt([&] { readIntoStep(i); });
      step.arrive_and_wait();
      if (!failed) attempt([&] { joinTail(i); });
      step.arrive_and_wait();
      if (i == 0 && !failed) {
        attempt([&] {
          proven = stitch(pieces, tables.shape, components, geometry.mcus, dataBits, stretches);
        });
      }
      step.arrive_and_wait();
      if (proven) paintShare(i);
    };
    {
      std::vector<std::jthread> helpers;
      helpers.reserve(count - 1);
      std::size_t started = 1;
      try {
        for (; started < count; ++started) helpers.emplace_back(work, started);
      } catch (const std::system_error&) {
        // Fewer threads: the pieces never read are skipped by the others, which read on past
        // them as one.
        for (std::size_t missing = started; missing < count; ++missing) step.arrive_and_drop();
      }
      work(0);
    }
    if (!proven) return std::nullopt;
    return grid;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace vellum
