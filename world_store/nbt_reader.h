#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "nbt_writer.h"
#include "vellum/result.h"

namespace nbt {

// A value read from a compound: its type and, for the scalar types, its value widened to 64
// bits; for byte arrays, a view of its bytes inside the input.
struct Field {
  TagType type = TagType::End;
  std::int64_t integer = 0;
  std::string_view bytes;
  // Where the value's own bytes (after the tag type and name) begin in the input.
  std::size_t offset = 0;
};

// Reads the root compound of little-endian NBT bytes and calls onField(name, field) for each of
// its direct children; nested compounds and lists are checked and skipped. An error says what is
// wrong (big-endian NBT is named as such). Never reads outside bytes; nesting deeper than 64
// levels is refused.
vellum::Status readRootCompound(std::string_view bytes,
                                const std::function<void(std::string_view, const Field&)>& onField);

}  // namespace nbt
