/*
 * Decodes the integers and block handles in a table's bytes. The varint readers share one position
 * that moves along, so a handle's size is read right where its offset ended.
 */
#include "table_format.h"

std::uint32_t littleEndian32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // higher bytes.
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

std::uint64_t littleEndian64(std::string_view bytes, std::size_t at) {
  return littleEndian32(bytes, at) | (std::uint64_t{littleEndian32(bytes, at + 4)} << 32);
}

std::optional<std::uint64_t> readVarint(std::string_view bytes, std::size_t* position) {
  std::uint64_t value = 0;
  // Seven bits a byte, lowest first: AC 02 gives 0x2C + (2 << 7) = 300.
  for (int shift = 0; shift <= 63 && *position < bytes.size(); shift += 7) {
    auto byte = static_cast<unsigned char>(bytes[(*position)++]);
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

std::optional<BlockHandle> readHandle(std::string_view bytes, std::size_t* position) {
  std::optional<std::uint64_t> offset = readVarint(bytes, position);
  std::optional<std::uint64_t> size = offset ? readVarint(bytes, position) : std::nullopt;
  if (!size) return std::nullopt;
  return BlockHandle{*offset, *size};
}
