#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The pieces of LevelDB's table format that the look at tables and the salvage read by hand.

// A table ends in a footer: the metaindex's and the index's block handles, padded to 40 bytes,
// then kTableMagic.
inline constexpr std::uint64_t kFooterBytes = 48;
inline constexpr std::uint64_t kTableMagic = 0xdb4775248b80fb57ULL;
// Every block is followed by its type byte and its masked CRC-32C (of contents and type byte).
inline constexpr std::uint64_t kTrailerBytes = 5;

// Where a block lies in its table: its contents, without the trailer.
struct BlockHandle {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The 32-bit and 64-bit little-endian numbers at bytes[at]; bytes must hold them.
std::uint32_t littleEndian32(std::string_view bytes, std::size_t at);
std::uint64_t littleEndian64(std::string_view bytes, std::size_t at);

// The varint at bytes[*position], *position moved past it; nothing when it runs off the end or
// is longer than 64 bits take.
std::optional<std::uint64_t> readVarint(std::string_view bytes, std::size_t* position);

// The block handle (two varints) at bytes[*position], *position moved past it, or nothing.
std::optional<BlockHandle> readHandle(std::string_view bytes, std::size_t* position);
