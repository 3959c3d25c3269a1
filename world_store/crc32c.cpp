/*
 * Computes CRC-32C a byte at a time from a table built at compile time.
 */
#include "crc32c.h"

#include <array>

namespace {

constexpr std::uint32_t kPolynomial = 0x82F63B78u;  // reversed
constexpr std::uint32_t kMaskDelta = 0xa282ead8u;

constexpr std::array<std::uint32_t, 256> kTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t crc = i;
    // 0 - 1 wraps to all ones, so the polynomial is applied only when the low bit is set.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (kPolynomial & (0u - (crc & 1u)));
    table[i] = crc;
  }
  return table;
}();

}  // namespace

std::uint32_t crc32c(std::string_view bytes, std::uint32_t crc) {
  // Undoes the inversion of the previous return, so that a checksum can be continued.
  crc = ~crc;
  for (char byte : bytes)
    crc = kTable[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::uint32_t maskedCrc(std::uint32_t crc) { return ((crc >> 15) | (crc << 17)) + kMaskDelta; }
