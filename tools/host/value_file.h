#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>

namespace vellum::hostapp {

// The largest value `db put` stores (a stored map takes about 66 kB).
constexpr std::size_t kMaxStoredValueBytes = 64u << 20;

// The whole content of the regular file at path, at most limit bytes. Nothing, with *error set,
// when path does not open, is not a regular file (a FIFO, a device, a folder: opening never
// waits for a writer) or holds more than limit bytes.
std::optional<std::string> readValueFile(const std::string& path, std::size_t limit,
                                         std::string* error);

// Everything in until its end, at most limit bytes. Nothing, with *error set, when there is more.
std::optional<std::string> readValueStream(std::istream& in, std::size_t limit, std::string* error);

}  // namespace vellum::hostapp
