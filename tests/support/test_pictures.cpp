/*
 * Makes pictures and colour profiles for tests, reads single pixels back, and has Chromium render
 * pictures for comparison. cellPicture() and coordinatePicture() follow the same rules as
 * cellColour() and coordinateColour(), so a test can work out the colour expected at a place
 * without reading the picture. composedOver() computes the blending over a background that
 * renderInChromiumOver() leaves to the browser; psnr() and near() tell how close two results are.
 */
#include "test_pictures.h"

#include <stdlib.h>
#include <unistd.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "browser.h"
#include "imaging/vips_image.h"
#include "imaging/vips_runtime.h"

namespace vellum::testing {
namespace {

// Starts libvips once for the whole test binary; library calls would do it too, but the test
// helpers use libvips directly.
const bool vipsStarted = [] {
  // This runs before main, where no caller could catch an exception.
  if (!ensureVipsStarted().ok()) std::abort();
  return true;
}();

vips::VImage asSrgb(const vips::VImage& image) {
  // The cast clips to 0..255 and drops fractions. The copy only changes the label to sRGB; no
  // pixel value is converted.
  return image.cast(VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

}  // namespace

Rgba cellColour(int index) {
  static const Rgba kColours[] = {
      {230, 20, 20, 255},  {20, 200, 20, 255},  {20, 40, 230, 255},   {240, 230, 20, 255},
      {20, 220, 230, 255}, {220, 20, 220, 255}, {255, 255, 255, 255}, {10, 10, 10, 255},
  };
  // The colours repeat after eight cells: index 9 has the colour of index 1.
  return kColours[static_cast<std::size_t>(index) % std::size(kColours)];
}

vips::VImage cellPicture(int columns, int rows, int cellSize) {
  std::vector<vips::VImage> cells;
  for (int index = 0; index < columns * rows; ++index) {
    const Rgba c = cellColour(index);
    // Black times 1 plus the colour gives an even cell. The result is in floating point, which
    // asSrgb() turns back into bytes.
    cells.push_back(vips::VImage::black(cellSize, cellSize, vips::VImage::option()->set("bands", 3))
                        .linear({1, 1, 1}, {double(c.r), double(c.g), double(c.b)}));
  }
  // Cells are joined row by row, so the one at (column, row) has index row * columns + column.
  return asSrgb(vips::VImage::arrayjoin(cells, vips::VImage::option()->set("across", columns)));
}

Rgba coordinateColour(int x, int y) {
  // Blue tells apart the 256-pixel blocks that red and green repeat in: (300, 520) gives 44, 8 and
  // 1 * 16 + 2 = 18. Colours are unique while x and y are below 4096.
  return Rgba{static_cast<std::uint8_t>(x % 256), static_cast<std::uint8_t>(y % 256),
              static_cast<std::uint8_t>((x / 256) * 16 + y / 256), 255};
}

vips::VImage coordinatePicture(int width, int height) {
  const vips::VImage xyz = vips::VImage::xyz(width, height);
  const vips::VImage x = xyz[0];
  const vips::VImage y = xyz[1];
  // AND 255 and the shift by 8 are coordinateColour()'s % 256 and / 256 on whole images; change
  // both together. They agree while blue fits a byte: beyond that this picture clips at 255, where
  // coordinateColour() wraps.
  const vips::VImage red = x.boolean_const(VIPS_OPERATION_BOOLEAN_AND, {255});
  const vips::VImage green = y.boolean_const(VIPS_OPERATION_BOOLEAN_AND, {255});
  const vips::VImage blue = x.boolean_const(VIPS_OPERATION_BOOLEAN_RSHIFT, {8}) * 16 +
                            y.boolean_const(VIPS_OPERATION_BOOLEAN_RSHIFT, {8});
  return asSrgb(red.bandjoin(green).bandjoin(blue));
}

vips::VImage photoLikePicture(int width, int height) {
  const vips::VImage xyz = vips::VImage::xyz(width, height);
  const vips::VImage x = xyz[0];
  const vips::VImage y = xyz[1];
  // libvips takes angles in degrees, so red repeats only every 9 * 360 = 3240 pixels and the
  // gradients are smooth. Red and green stay within 38..218 and blue within 30..230, so nothing
  // clips.
  const vips::VImage red = (x / 9.0).math(VIPS_OPERATION_MATH_SIN) * 90 + 128;
  const vips::VImage green = (y / 13.0).math(VIPS_OPERATION_MATH_COS) * 90 + 128;
  const vips::VImage blue = (x + y) * (200.0 / (width + height)) + 30;
  return asSrgb(red.bandjoin(green).bandjoin(blue));
}

double psnr(const RgbaPicture& a, const RgbaPicture& b) {
  if (a.width != b.width || a.height != b.height) throw std::invalid_argument("sizes differ");
  double squares = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
    // Alpha is left out. A difference of 1 in every colour channel gives a mean square of 1, about
    // 48.1 dB.
    for (std::size_t channel = 0; channel < 3; ++channel) {
      const double difference = double(a.rgba[i + channel]) - double(b.rgba[i + channel]);
      squares += difference * difference;
      ++count;
    }
  }
  // Equal pictures would divide by zero below.
  if (squares == 0) return std::numeric_limits<double>::infinity();
  return 10 * std::log10(255.0 * 255.0 / (squares / double(count)));
}

void save(const vips::VImage& image, const std::string& path) { image.write_to_file(path.c_str()); }

std::vector<std::uint8_t> savedProfile(void* profile) {
  cmsUInt32Number size = 0;
  // Without a buffer the call only reports the size needed; the second call fills the bytes. The
  // profile is closed here, so the caller must not use it afterwards.
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

std::vector<std::uint8_t> displayP3Profile(const std::string& description) {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  // Curve type 4 takes gamma, a, b, c, d: (a * x + b) ^ gamma from x = d up, and c * x below it.
  // These are sRGB's values, which Display P3 shares.
  const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  // The profile holds its own copies of the curve, and likewise of the text written below, so both
  // are freed here. All three entries of curves are one curve, freed once.
  cmsFreeToneCurve(curve);
  if (!description.empty()) {
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description.c_str());
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
  }
  return savedProfile(profile);
}

vips::VImage withProfile(vips::VImage image, const std::vector<std::uint8_t>& profile) {
  // VImage objects share the underlying image, so the profile goes on a copy and the caller's
  // image stays without it. Pixels are not converted, only tagged.
  image = image.copy();
  vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, profile.data(), profile.size());
  return image;
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
  const std::string text = readFile(path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

Rgba pixelAt(const RgbaPicture& picture, int x, int y) {
  const std::uint8_t* p = &picture.rgba.at(picture.offset(x, y));
  return Rgba{p[0], p[1], p[2], p[3]};
}

Rgba pixelAt(const Face& face, int x, int y) {
  const std::uint32_t value = face[static_cast<std::size_t>(x) + std::size_t{kFaceSide} * y];
  return Rgba{pixelChannel(value, 0), pixelChannel(value, 1), pixelChannel(value, 2),
              pixelChannel(value, 3)};
}

Rgba pixelAt(const FaceBytes& face, int x, int y) {
  const std::uint8_t* p = &face[4 * (static_cast<std::size_t>(x) + std::size_t{kFaceSide} * y)];
  return Rgba{p[0], p[1], p[2], p[3]};
}

bool near(const Rgba& a, const Rgba& b, int tolerance) {
  // The differences are taken as int, so they can be negative without wrapping. Alpha counts too,
  // and a difference equal to tolerance still passes.
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

std::string describe(const Rgba& colour) {
  std::ostringstream text;
  // Without int() the stream would print the bytes as characters.
  text << "(" << int(colour.r) << ", " << int(colour.g) << ", " << int(colour.b) << ", "
       << int(colour.a) << ")";
  return text.str();
}

std::vector<RgbaPicture> renderInChromiumOver(const std::string& browser,
                                              const std::filesystem::path& picture, int width,
                                              int height, const std::filesystem::path& folder,
                                              const std::vector<Rgba>& backgrounds) {
  const std::filesystem::path page = folder / "picture.html";
  const std::filesystem::path shot = folder / "screenshot.png";
  std::string copies;
  for (const Rgba& background : backgrounds) {
    // One copy per background, side by side, so a single browser run serves them all. The image
    // has no size in the page, so width and height must be its natural size; flex:none keeps it
    // from shrinking.
    copies += "<img src=\"file://" + std::filesystem::absolute(picture).string() +
              "\" style=\"display:block;flex:none;background:rgb(" + std::to_string(background.r) +
              "," + std::to_string(background.g) + "," + std::to_string(background.b) + ")\">";
  }
  writeFile(page,
            "<!DOCTYPE html><html><body style=\"margin:0;background:#000\">"
            "<div style=\"display:flex\">" +
                copies + "</div></body></html>\n");
  const int pageWidth = width * static_cast<int>(backgrounds.size());
  // A scale factor of 1 makes a page pixel a screenshot pixel, and the sRGB profile keeps colours
  // independent of the machine's display.
  const ProcessResult result = runHeadlessChromium(
      browser, {"--hide-scrollbars", "--force-color-profile=srgb", "--force-device-scale-factor=1",
                // Chromium paints nothing into very small windows.
                "--window-size=" + std::to_string(std::max(pageWidth, 800)) + "," +
                    std::to_string(std::max(height, 600)),
                "--screenshot=" + std::filesystem::absolute(shot).string(),
                "file://" + std::filesystem::absolute(page).string()});
  if (result.exitCode != 0 || !std::filesystem::exists(shot)) {
    throw std::runtime_error("chromium could not take a screenshot: " + result.err);
  }
  const vips::VImage screenshot = vips::VImage::new_from_file(shot.c_str());
  std::vector<RgbaPicture> renderings;
  for (std::size_t i = 0; i < backgrounds.size(); ++i) {
    // Cuts copy i out of the row: with width 100 and three backgrounds the third starts at x =
    // 200, and the rest of the 800-pixel window is ignored.
    renderings.push_back(toPicture(
        toSrgbRgba8(screenshot.extract_area(static_cast<int>(i) * width, 0, width, height))));
  }
  return renderings;
}

RgbaPicture renderInChromium(const std::string& browser, const std::filesystem::path& picture,
                             int width, int height, const std::filesystem::path& folder) {
  return renderInChromiumOver(browser, picture, width, height, folder, {Rgba{0, 0, 0, 255}})
      .front();
}

RgbaPicture composedOver(const RgbaPicture& picture, Rgba background) {
  RgbaPicture composed = picture;
  const int back[3] = {background.r, background.g, background.b};
  for (std::size_t i = 0; i + 3 < composed.rgba.size(); i += 4) {
    const int alpha = composed.rgba[i + 3];
    for (std::size_t channel = 0; channel < 3; ++channel) {
      // Adding 127 rounds the division to nearest: 200 at alpha 128 over 100 gives 38300, and
      // (38300 + 127) / 255 = 150. Alpha 255 keeps the colour, alpha 0 gives the background.
      const int value = composed.rgba[i + channel] * alpha + back[channel] * (255 - alpha);
      composed.rgba[i + channel] = static_cast<std::uint8_t>((value + 127) / 255);
    }
    composed.rgba[i + 3] = 255;
  }
  return composed;
}

std::vector<std::string> convertCommand(const std::vector<std::string>& arguments) {
  // The program's path is a macro, fixed when the tests are compiled.
  std::vector<std::string> argv = {VELLUM_CONVERT_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

ProcessResult runConvert(const std::vector<std::string>& arguments) {
  return runProcess(convertCommand(arguments));
}

}  // namespace vellum::testing
