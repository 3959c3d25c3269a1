/*
 * Builds the pictures the conversion tests feed in, compares the ones that come out, and runs the
 * converter as a child process. The generated pictures pass through asSrgb(), which leaves them
 * 8-bit and tagged sRGB. cellColour() and coordinateColour() give the colours a test should find
 * again, and pixelAt(), near() and describe() look up, compare and print the ones it did find.
 * libvips is started during static initialisation, ahead of the helpers that call it directly.
 */
#include "test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "imaging/vips_runtime.h"

// POSIX leaves this declaration to the program. runConvert() passes it on, so the child inherits
// the tests' environment.
extern char** environ;

namespace vellum::testing {
namespace {

// Starts libvips once for the whole test binary; library calls would do it too, but the test
// helpers use libvips directly.
const bool vipsStarted = [] {
  // No test is running yet that could report the failure, so the binary ends here.
  if (!ensureVipsStarted().ok()) std::abort();
  return true;
}();

// The builders' arithmetic yields float pixels: the cast clips them to 0..255 and drops the
// fraction, and the copy changes only the colour-space tag, not the values.
vips::VImage asSrgb(const vips::VImage& image) {
  return image.cast(VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// A file that cannot be opened gives an empty string, not an error.
std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

ScratchDir::ScratchDir() {
  // mkdtemp() replaces the X's in place, so the string must be writable and afterwards holds the
  // real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "vellum-convert-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // A test may have taken permissions away from the directory, which would keep its entries from
  // being removed. The error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order; sorted names can be compared with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

Rgba cellColour(int index) {
  static const Rgba kColours[] = {
      {230, 20, 20, 255},  {20, 200, 20, 255},  {20, 40, 230, 255},   {240, 230, 20, 255},
      {20, 220, 230, 255}, {220, 20, 220, 255}, {255, 255, 255, 255}, {10, 10, 10, 255},
  };
  // Colours repeat after the eighth: index 9 gives 9 % 8 = 1, the green one.
  return kColours[static_cast<std::size_t>(index) % std::size(kColours)];
}

vips::VImage cellPicture(int columns, int rows, int cellSize) {
  std::vector<vips::VImage> cells;
  for (int index = 0; index < columns * rows; ++index) {
    const Rgba c = cellColour(index);
    // A black pixel times 1 plus the colour is the colour, so linear() fills the cell.
    cells.push_back(vips::VImage::black(cellSize, cellSize, vips::VImage::option()->set("bands", 3))
                        .linear({1, 1, 1}, {double(c.r), double(c.g), double(c.b)}));
  }
  // arrayjoin() fills rows from left to right, which is what ties a cell's index to its row and
  // column.
  return asSrgb(vips::VImage::arrayjoin(cells, vips::VImage::option()->set("across", columns)));
}

// Red and green repeat every 256 pixels, and blue tells the repeats apart, with the x block times
// 16 plus the y block. Pixel (700, 300) gives red 188, green 44 and blue 2 * 16 + 1 = 33.
Rgba coordinateColour(int x, int y) {
  return Rgba{static_cast<std::uint8_t>(x % 256), static_cast<std::uint8_t>(y % 256),
              static_cast<std::uint8_t>((x / 256) * 16 + y / 256), 255};
}

vips::VImage coordinatePicture(int width, int height) {
  const vips::VImage xyz = vips::VImage::xyz(width, height);
  const vips::VImage x = xyz[0];
  const vips::VImage y = xyz[1];
  // The same sums as in coordinateColour(), done on whole images: AND 255 stands for % 256 and a
  // shift by 8 for / 256. The two must change together.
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
  // libvips takes angles in degrees, so a full red wave is 360 * 9 = 3240 pixels long. Red and
  // green stay within 38..218 and blue within 30..230, so nothing is clipped.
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
    // Alpha, the fourth byte, is left out.
    for (std::size_t channel = 0; channel < 3; ++channel) {
      const double difference = double(a.rgba[i + channel]) - double(b.rgba[i + channel]);
      squares += difference * difference;
      ++count;
    }
  }
  // Also keeps the division below from a zero divisor, for equal pictures and empty ones.
  if (squares == 0) return std::numeric_limits<double>::infinity();
  // If every channel is off by 1, the mean square is 1 and the result about 48.1 dB.
  return 10 * std::log10(255.0 * 255.0 / (squares / double(count)));
}

void save(const vips::VImage& image, const std::string& path) { image.write_to_file(path.c_str()); }

void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
  const std::string text = readAll(path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

Rgba pixelAt(const RgbaPicture& picture, int x, int y) {
  // at() throws if the offset falls outside the buffer.
  const std::uint8_t* p = &picture.rgba.at(picture.offset(x, y));
  return Rgba{p[0], p[1], p[2], p[3]};
}

Rgba pixelAt(const Face& face, int x, int y) {
  const std::uint32_t value = face[static_cast<std::size_t>(x + kFaceSide * y)];
  return Rgba{pixelChannel(value, 0), pixelChannel(value, 1), pixelChannel(value, 2),
              pixelChannel(value, 3)};
}

bool near(const Rgba& a, const Rgba& b, int tolerance) {
  // The 8-bit channels are promoted to int before subtracting, so 10 - 12 is -2 and does not wrap.
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

std::string describe(const Rgba& colour) {
  std::ostringstream text;
  // Without int() the channels would print as characters.
  text << "(" << int(colour.r) << ", " << int(colour.g) << ", " << int(colour.b) << ", "
       << int(colour.a) << ")";
  return text.str();
}

ProcessResult runConvert(const std::vector<std::string>& arguments) {
  ScratchDir capture;
  const std::string outPath = (capture / "stdout").string();
  const std::string errPath = (capture / "stderr").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Output goes to files, not pipes, so a child that writes a lot cannot block on a full pipe
  // while the parent waits.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> argv = {VELLUM_CONVERT_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  // Pointers are taken only once argv is complete, since growing it could move the strings. The
  // list must end in a null pointer.
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  ProcessResult result;
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, VELLUM_CONVERT_PATH, &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn() returns its error number, with 0 for success.
  if (spawned != 0) throw std::runtime_error("cannot start " VELLUM_CONVERT_PATH);
  int status = 0;
  // The output files are complete only once the child has ended, so they are read after this.
  waitpid(pid, &status, 0);
  // A child killed by a signal leaves exitCode at -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = readAll(outPath);
  result.err = readAll(errPath);
  return result;
}

}  // namespace vellum::testing
