/*
 * Walks little-endian NBT once from front to back, without copying it. readRootCompound handles
 * the root's direct children itself and has readPayload consume each value; readPayload and
 * skipCompound call each other to get past nested ones. All of them share one Cursor, whose
 * failure is sticky: reads after it yield zero or nothing, so the loops only have to test
 * failed(). Fields are reported as they are met, so onField may already have run for several when
 * the result is an error. Names and byte arrays are views into the input and are valid only as
 * long as it is.
 */
#include "nbt_reader.h"

#include <cstring>
#include <string>

namespace nbt {
namespace {

constexpr int kMaxDepth = 64;

// Bounds-checked little-endian cursor over the input. Every read either succeeds or sets
// failed and yields zero.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

  [[nodiscard]] bool failed() const { return failed_; }
  [[nodiscard]] bool atEnd() const { return position_ == bytes_.size(); }
  [[nodiscard]] std::size_t position() const { return position_; }
  // Keeps the first reason and its position; later calls are consequences of it and change
  // nothing.
  void fail(std::string why) {
    if (!failed_) error_ = std::move(why) + " at byte " + std::to_string(position_);
    failed_ = true;
  }
  [[nodiscard]] const std::string& error() const { return error_; }

  template <class Unsigned>
  Unsigned readLittleEndian() {
    if (!has(sizeof(Unsigned))) return 0;
    Unsigned value = 0;
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
      value |= static_cast<Unsigned>(static_cast<unsigned char>(bytes_[position_ + i])) << (8 * i);
    }
    position_ += sizeof(Unsigned);
    return value;
  }

  std::string_view readBytes(std::uint64_t count) {
    if (!has(count)) return {};
    std::string_view view = bytes_.substr(position_, count);
    position_ += count;
    return view;
  }

  std::string_view readName() { return readBytes(readLittleEndian<std::uint16_t>()); }

 private:
  bool has(std::uint64_t count) {
    if (failed_) return false;
    // Compares with what is left instead of adding to position_: position_ is at most the size, so
    // the subtraction cannot wrap, while a large 64-bit count added to it could.
    if (count > bytes_.size() - position_) {
      fail("data ends early");
      return false;
    }
    return true;
  }

  std::string_view bytes_;
  std::size_t position_ = 0;
  bool failed_ = false;
  std::string error_;
};

void readPayload(Cursor& cursor, TagType type, int depth, Field* field);

void skipCompound(Cursor& cursor, int depth) {
  while (!cursor.failed()) {
    auto type = static_cast<TagType>(cursor.readLittleEndian<std::uint8_t>());
    // A failed read also yields 0, the value of End, so either way the compound is over; the
    // caller tells the two apart by failed().
    if (cursor.failed() || type == TagType::End) return;
    cursor.readName();
    Field ignored;
    readPayload(cursor, type, depth + 1, &ignored);
  }
}

void readPayload(Cursor& cursor, TagType type, int depth, Field* field) {
  field->type = type;
  // Bounds the recursion, so that deeply nested input cannot exhaust the stack. The root's
  // children are at depth 1: a value at 64 is still read, one at 65 is refused.
  if (depth > kMaxDepth) {
    cursor.fail("nesting too deep");
    return;
  }
  switch (type) {
    case TagType::Byte:
      // Bytes are signed in NBT: widen with the sign.
      field->integer = static_cast<std::int8_t>(  // NOLINT(bugprone-signed-char-misuse)
          cursor.readLittleEndian<std::uint8_t>());
      return;
    case TagType::Short:
      field->integer = static_cast<std::int16_t>(cursor.readLittleEndian<std::uint16_t>());
      return;
    case TagType::Int:
    // A Float shares the Int's path, so integer holds its raw bits and not its number: 1.0 arrives
    // as 0x3F800000, which is 1065353216. A Double is treated likewise below.
    case TagType::Float:
      field->integer = static_cast<std::int32_t>(cursor.readLittleEndian<std::uint32_t>());
      return;
    case TagType::Long:
    case TagType::Double:
      field->integer = static_cast<std::int64_t>(cursor.readLittleEndian<std::uint64_t>());
      return;
    case TagType::ByteArray:
      field->bytes = cursor.readBytes(cursor.readLittleEndian<std::uint32_t>());
      return;
    case TagType::String:
      field->bytes = cursor.readBytes(cursor.readLittleEndian<std::uint16_t>());
      return;
    case TagType::IntArray:
      // The product is taken in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits
      // and pass the bounds check. The elements are skipped, so the field carries its type and
      // offset but no bytes.
      cursor.readBytes(std::uint64_t{4} * cursor.readLittleEndian<std::uint32_t>());
      return;
    case TagType::LongArray:
      cursor.readBytes(std::uint64_t{8} * cursor.readLittleEndian<std::uint32_t>());
      return;
    case TagType::List: {
      auto elementType = static_cast<TagType>(cursor.readLittleEndian<std::uint8_t>());
      std::uint32_t count = cursor.readLittleEndian<std::uint32_t>();
      if (cursor.failed()) return;
      // An End tag has no payload to read, so it is accepted as an element type only for an empty
      // list.
      if (elementType == TagType::End && count != 0) {
        cursor.fail("list of end tags");
        return;
      }
      // The count is not checked against the input beforehand. Each element takes at least one
      // byte, so a huge count stops with a failure as soon as the data runs out.
      for (std::uint32_t i = 0; i < count && !cursor.failed(); ++i) {
        Field ignored;
        readPayload(cursor, elementType, depth + 1, &ignored);
      }
      return;
    }
    case TagType::Compound:
      skipCompound(cursor, depth);
      return;
    case TagType::End:
      break;
  }
  // Reached by End, which is no value, and by numbers outside the enum, such as 13.
  cursor.fail("unknown tag type " + std::to_string(static_cast<int>(type)));
}

// True when bytes begin as big-endian NBT would (Java Edition's byte order): a compound whose
// first field's name length, read big-endian, is small and names printable text, while read
// little-endian it would be 256 or more.
bool looksBigEndian(std::string_view bytes) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() < 3 || byte(0) != static_cast<unsigned char>(TagType::Compound)) return false;
  // For 0A 00 00 04 00 05 "Level" the root's name is empty, so first is 3, type is 4 and length is
  // 5. Read little-endian, the same two length bytes would give 0x0500, or 1280.
  std::size_t first = 3 + ((std::size_t{byte(1)} << 8) | byte(2));  // the first field's tag
  if (bytes.size() < first + 3) return false;
  unsigned type = byte(first);
  std::size_t length = (std::size_t{byte(first + 1)} << 8) | byte(first + 2);
  if (type < 1 || type > 12 || length == 0 || byte(first + 1) != 0) return false;
  if (bytes.size() < first + 3 + length) return false;
  for (std::size_t i = first + 3; i < first + 3 + length; ++i) {
    if (byte(i) < 0x20 || byte(i) > 0x7E) return false;
  }
  return true;
}

}  // namespace

vellum::Status readRootCompound(
    std::string_view bytes, const std::function<void(std::string_view, const Field&)>& onField) {
  using vellum::Status;
  Cursor cursor(bytes);
  auto rootType = static_cast<TagType>(cursor.readLittleEndian<std::uint8_t>());
  if (cursor.failed()) return Status::error("empty value");
  if (rootType != TagType::Compound) return Status::error("not an NBT compound");
  cursor.readName();
  while (!cursor.failed()) {
    auto type = static_cast<TagType>(cursor.readLittleEndian<std::uint8_t>());
    if (cursor.failed()) break;
    if (type == TagType::End) {
      // The root's End tag must be the last byte of the input.
      if (!cursor.atEnd()) cursor.fail("trailing bytes after the compound");
      break;
    }
    std::string_view name = cursor.readName();
    Field field;
    // Taken before readPayload moves the cursor past the value.
    field.offset = cursor.position();
    readPayload(cursor, type, 1, &field);
    if (!cursor.failed()) onField(name, field);
  }
  if (!cursor.failed()) return Status();
  // Asked only after parsing has failed, so valid little-endian input is not refused for looking
  // big-endian; it merely replaces the less helpful cursor error.
  if (looksBigEndian(bytes)) {
    return Status::error(
        "big-endian NBT (Java Edition's byte order), where the game stores little-endian NBT");
  }
  return Status::error(cursor.error());
}

}  // namespace nbt
