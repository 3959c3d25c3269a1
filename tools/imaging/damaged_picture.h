// How a picture that fails to decode part way is reported.
#pragma once

namespace vellum {

// The reason decodePicture() and its kin give for pixels that failed to decode. Another thread's
// failing decode at the same moment can also cause it (see decodePicture()), so a caller that
// decodes on several threads may try such a picture again alone.
inline constexpr const char* kDamagedPictureReason =
    "damaged picture (part of it cannot be decoded)";

}  // namespace vellum
