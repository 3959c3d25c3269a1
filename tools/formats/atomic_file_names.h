// How the temporary files of an atomic write are named, shared by both platforms' halves: a
// target's temporaryNamePrefix() and then kRandomLetters random letters.
#pragma once

#include <cstddef>

namespace vellum {

inline constexpr std::size_t kRandomLetters = 6;
inline constexpr const char* kTemporaryMark = ".tmp-";

}  // namespace vellum
