// Rectangles of a picture, and the same rectangle in the picture loaded at another size.
#pragma once

namespace vellum {

// A rectangle of a picture as shown upright, in its pixels.
struct PictureRegion {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// `region` of a `fromWidth` x `fromHeight` picture, in the pixels of the same picture at
// `toWidth` x `toHeight` (a decode shrunk on load, say): each edge scaled and rounded to the
// nearest pixel, kept inside the picture, at least one pixel each way. All sizes positive.
PictureRegion regionAtSize(const PictureRegion& region, int fromWidth, int fromHeight, int toWidth,
                           int toHeight);

}  // namespace vellum
