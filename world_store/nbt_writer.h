#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nbt {

// Tag types of the little-endian NBT format, under the format's own names.
// NOLINTBEGIN(readability-identifier-naming)
enum class TagType : std::uint8_t {
  End = 0,
  Byte = 1,
  Short = 2,
  Int = 3,
  Long = 4,
  Float = 5,
  Double = 6,
  ByteArray = 7,
  String = 8,
  List = 9,
  Compound = 10,
  IntArray = 11,
  LongArray = 12,
};
// NOLINTEND(readability-identifier-naming)

// Appends little-endian NBT to a byte string. The caller opens and closes compounds in order.
class Writer {
 public:
  explicit Writer(std::string* out) : out_(out) {}

  void beginCompound(std::string_view name);
  void endCompound();
  void writeByte(std::string_view name, std::int8_t value);
  void writeShort(std::string_view name, std::int16_t value);
  void writeInt(std::string_view name, std::int32_t value);
  void writeLong(std::string_view name, std::int64_t value);
  void writeByteArray(std::string_view name, std::string_view bytes);
  void writeEmptyList(std::string_view name, TagType elementType);

 private:
  void writeHeader(TagType type, std::string_view name);
  template <class Unsigned>
  void appendLittleEndian(Unsigned value);

  std::string* out_;
};

}  // namespace nbt
