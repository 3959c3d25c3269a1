/*
 * Appends NBT values straight to the caller's string, which must outlive the Writer. Each named
 * value is a header (type, name length, name) followed by its payload, so writeShort("ab", 1)
 * appends 02 02 00 61 62 01 00. No record of open compounds is kept.
 */
#include "nbt_writer.h"

namespace nbt {

template <class Unsigned>
void Writer::appendLittleEndian(Unsigned value) {
  // Lowest byte first, whatever the machine's own order. Signed values are cast to unsigned by the
  // callers, which keeps their bits: a Short of -2 becomes FE FF.
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
    out_->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

void Writer::writeHeader(TagType type, std::string_view name) {
  out_->push_back(static_cast<char>(type));
  appendLittleEndian(static_cast<std::uint16_t>(name.size()));
  out_->append(name);
}

void Writer::beginCompound(std::string_view name) { writeHeader(TagType::Compound, name); }

// A lone zero byte, without the name that other tags carry.
void Writer::endCompound() { out_->push_back(static_cast<char>(TagType::End)); }

void Writer::writeByte(std::string_view name, std::int8_t value) {
  writeHeader(TagType::Byte, name);
  appendLittleEndian(static_cast<std::uint8_t>(value));
}

void Writer::writeShort(std::string_view name, std::int16_t value) {
  writeHeader(TagType::Short, name);
  appendLittleEndian(static_cast<std::uint16_t>(value));
}

void Writer::writeInt(std::string_view name, std::int32_t value) {
  writeHeader(TagType::Int, name);
  appendLittleEndian(static_cast<std::uint32_t>(value));
}

void Writer::writeLong(std::string_view name, std::int64_t value) {
  writeHeader(TagType::Long, name);
  appendLittleEndian(static_cast<std::uint64_t>(value));
}

void Writer::writeByteArray(std::string_view name, std::string_view bytes) {
  writeHeader(TagType::ByteArray, name);
  appendLittleEndian(static_cast<std::uint32_t>(bytes.size()));
  out_->append(bytes);
}

void Writer::writeEmptyList(std::string_view name, TagType elementType) {
  writeHeader(TagType::List, name);
  // The element type is written even though no element follows, and then a count of zero: five
  // bytes of payload.
  out_->push_back(static_cast<char>(elementType));
  appendLittleEndian(std::uint32_t{0});
}

}  // namespace nbt
