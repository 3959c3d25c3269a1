#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include "vellum/result.h"

namespace vellum::hostapp {

// The largest value `db put` stores (a stored map takes about 66 kB).
constexpr std::size_t kMaxStoredValueBytes = 64u << 20;

// The whole content of the regular file at path, at most limit bytes. An error when path does
// not open, is not a regular file (a FIFO, a device, a folder: opening never waits for a writer)
// or holds more than limit bytes.
Result<std::string> readValueFile(const std::string& path, std::size_t limit);

// Everything in until its end, at most limit bytes. An error when there is more.
Result<std::string> readValueStream(std::istream& in, std::size_t limit);

}  // namespace vellum::hostapp
