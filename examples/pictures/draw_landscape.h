// The demo's own picture: a framed landscape drawn from code.
#pragma once

#include <vips/vips8>

namespace vellum {

// Draws a `width` x `height` (each at least 16) 8-bit sRGB picture: a sky fading to the horizon,
// a sun straddling the picture's centre, two rows of hills, a wooden frame and a differently
// coloured square in each corner (top-left red, top-right yellow, bottom-left blue, bottom-right
// white). When cut into a 2x2 poster the sun and the hills run across all four faces, so seams
// in the wrong place or faces in the wrong order are easy to see. Needs libvips running; throws
// vips::VError.
vips::VImage drawLandscape(int width, int height);

}  // namespace vellum
