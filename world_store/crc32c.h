#pragma once

#include <cstdint>
#include <string_view>

// CRC-32C (Castagnoli), as LevelDB checks its log records and table blocks: the checksum of
// bytes continued from the checksum crc of what came before them (0 for nothing).
std::uint32_t crc32c(std::string_view bytes, std::uint32_t crc = 0);

// A checksum as LevelDB stores it, masked so that a checksum of data holding checksums differs.
std::uint32_t maskedCrc(std::uint32_t crc);
