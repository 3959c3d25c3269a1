// Decoding a baseline JPEG at 1/8 scale on several threads at once, giving libjpeg-turbo's pixels.
//
// At 1/8 scale a block of 8 x 8 pixels becomes one: libjpeg-turbo keeps only each block's DC
// coefficient (and, for chroma halved both ways, enough of the chroma blocks for 2 x 2 pixels),
// so the cost is all in reading the Huffman-coded data, which is one chain of variable-length
// codes. Here the data is cut into pieces that threads start decoding at once, each from a guess
// (that an MCU starts where its piece starts); a JPEG's codes fall back into step within a few
// MCUs, so the thread before each piece decodes on past its end until it reaches an MCU start the
// next one also found, and from there on the next one's work is right (its DC values off by a
// constant, which the stitch adds). Whatever cannot be proven right this way is left undone.
#pragma once

#include <optional>

#include "imaging/mapped_file.h"
#include "imaging/picture_orientation.h"
#include "jpeg_scan_layout.h"

namespace vellum {

// `file` (a JPEG of the layout `layout`: see readJpegScanLayout()) decoded at 1/8 scale on up to
// `threads` threads: TJSCALED(width, 1/8) x TJSCALED(height, 1/8) pixels, RGB for three
// components and grey for one, exactly as tjDecompress2() of libjpeg-turbo 2.1 gives them with
// TJFLAG_STOPONWARNING (ISLOW reduced-size inverse DCTs, 1:1 upsampling). nullopt when its data
// holds anything libjpeg-turbo would warn about (a bad code, data that ends early, bytes left
// after the last MCU, another marker than the end of image after the scan), when the file
// shrinks while it is read, or when memory runs out: the caller then decodes it with
// libjpeg-turbo, which says what is wrong.
std::optional<PixelGrid> decodeJpegAtEighthScale(const MappedFile& file,
                                                 const JpegScanLayout& layout, unsigned threads);

}  // namespace vellum
