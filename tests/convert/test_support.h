// Helpers shared by the picture conversion tests: scratch directories, generated pictures and
// running vellum-convert as a separate process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <vips/vips8>

#include "imaging/face.h"
#include "imaging/rgba_picture.h"

namespace vellum::testing {

// A fresh empty directory, removed with everything in it on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Names of the entries directly inside, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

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

// Writes `text` to the file at `path`.
void writeText(const std::filesystem::path& path, const std::string& text);

// The whole content of the file at `path`.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);

Rgba pixelAt(const RgbaPicture& picture, int x, int y);
Rgba pixelAt(const Face& face, int x, int y);

// True when each channel of `a` is within `tolerance` of `b`'s.
bool near(const Rgba& a, const Rgba& b, int tolerance);

// Readable form of a colour for failure messages.
std::string describe(const Rgba& colour);

struct ProcessResult {
  int exitCode = -1;  // -1 if the process did not exit normally.
  std::string out;
  std::string err;
};

// Runs the built vellum-convert with `arguments` and collects its exit code and output. Its
// standard input is /dev/null and its stderr not a terminal.
ProcessResult runConvert(const std::vector<std::string>& arguments);

}  // namespace vellum::testing
