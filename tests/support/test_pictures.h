// Helpers shared by the imaging and vellum-convert tests: generated pictures, their comparison
// and running vellum-convert as a separate process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <vips/vips8>

#include "child_process.h"
#include "imaging/face.h"
#include "imaging/rgba_picture.h"
#include "temporary_folder.h"

namespace vellum::testing {

// Colour of cell `index` in cellPicture(): distinct, saturated colours far apart.
Rgba cellColour(int index);

// A `columns` x `rows` grid of solid cells `cellSize` pixels square, 8-bit sRGB without alpha;
// the cell in column c, row r has cellColour(r * columns + c).
vips::VImage cellPicture(int columns, int rows, int cellSize);

// A `width` x `height` 8-bit sRGB picture whose every pixel tells where it is: see
// coordinateColour().
vips::VImage coordinatePicture(int width, int height);

// The colour coordinatePicture() gives pixel (x, y), for x and y below 1024.
Rgba coordinateColour(int x, int y);

// A smooth `width` x `height` 8-bit sRGB picture without alpha, varied like a photograph (soft
// waves of colour), on which lossy formats do well.
vips::VImage photoLikePicture(int width, int height);

// Peak signal-to-noise ratio of `a` against `b` over the red, green and blue channels, in dB
// (higher is closer; identical pictures give infinity). Both must be the same size.
double psnr(const RgbaPicture& a, const RgbaPicture& b);

// Saves `image` to `path`; the file name's suffix picks the format, e.g. "a.png[bitdepth=16]".
void save(const vips::VImage& image, const std::string& path);

// The bytes of the LittleCMS profile `profile` (a cmsHPROFILE), which this closes.
std::vector<std::uint8_t> savedProfile(void* profile);

// Display P3, as phones embed it: wider primaries than sRGB, sRGB's tone curve. Its description
// is `description` when one is given, as a profile's maker may name it anything.
std::vector<std::uint8_t> displayP3Profile(const std::string& description = {});

// `image` with `profile` embedded as its ICC profile, which savers write into the file.
vips::VImage withProfile(vips::VImage image, const std::vector<std::uint8_t>& profile);

// The whole content of the file at `path`.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);

Rgba pixelAt(const RgbaPicture& picture, int x, int y);
Rgba pixelAt(const Face& face, int x, int y);
Rgba pixelAt(const FaceBytes& face, int x, int y);

// True when each channel of `a` is within `tolerance` of `b`'s.
bool near(const Rgba& a, const Rgba& b, int tolerance);

// Whether text holds part.
inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Readable form of a colour for failure messages.
std::string describe(const Rgba& colour);

// The picture file at `picture` (`width` x `height`) as headless Chromium at `browser` shows it
// over black at its own size on a page of its own, colour-managed into sRGB, read from a
// screenshot. `folder` takes the page and the screenshot. Throws std::runtime_error when
// Chromium fails.
RgbaPicture renderInChromium(const std::string& browser, const std::filesystem::path& picture,
                             int width, int height, const std::filesystem::path& folder);

// As renderInChromium(), once over each opaque colour of `backgrounds` (the images side by side
// on one page), in their order. Over black and over white together they show what a browser
// shows of both colour and alpha, and nothing of the colour under transparent pixels.
std::vector<RgbaPicture> renderInChromiumOver(const std::string& browser,
                                              const std::filesystem::path& picture, int width,
                                              int height, const std::filesystem::path& folder,
                                              const std::vector<Rgba>& backgrounds);

// `picture` (straight alpha) composed over the opaque colour `background`, as a browser paints
// it: every pixel opaque, a transparent one `background`.
RgbaPicture composedOver(const RgbaPicture& picture, Rgba background);

// The command line of the built vellum-convert with `arguments`.
std::vector<std::string> convertCommand(const std::vector<std::string>& arguments);

// Runs the built vellum-convert with `arguments` and collects its exit code and output. Its
// standard input is empty and its stderr not a terminal.
ProcessResult runConvert(const std::vector<std::string>& arguments);

}  // namespace vellum::testing
