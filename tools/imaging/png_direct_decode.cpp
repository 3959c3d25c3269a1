/*
 * Reads PNGs by running libpng over a file mapped into memory, once per call of openDirectPng()
 * and once per call of decodeDirectPng(). The first pass stops after the chunks before the pixels
 * and settles whether the picture may take this path; the second starts again from the first byte
 * and hands each row to a sink, which crops it and either resamples or stores it. A PngPass
 * carries input, progress and answers between the callers and libpng's C callbacks, and a
 * PngReader ties libpng's structures to it. An empty result leaves the picture to libvips, while
 * an error Status ends the decode.
 */
#include "png_direct_decode.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "damaged_picture.h"
#include "file_access.h"
#include "icc_profile.h"
#include "lanczos_resample.h"
#include "pixel_grid.h"
#include "png_colour.h"
#include "srgb_profile.h"

namespace vellum {
namespace {

// Where rows go as they are decoded: false stops the decode (the picture needs libvips).
using RowSink = std::function<bool(int y, const std::uint8_t* row)>;

// One pass of libpng over a mapped file, for a call inside readMappedSafely(): the chunks before
// the pixels, then (unless headerOnly) every row to `sink` and the chunks after them. Plain
// data only, as the jump out of libpng on an error requires.
struct PngPass {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  // Never passes size, so size - offset in readMappedBytes() cannot wrap around.
  std::size_t offset = 0;
  bool headerOnly = true;
  std::uint8_t* row = nullptr;  // Room for one decoded row.
  const RowSink* sink = nullptr;
  // Answers.
  bool failed = false;
  bool stopped = false;
  // A copy, since libpng may build its text in a stack frame that the jump leaves.
  char message[256] = {};
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colourType = 0;
  int interlace = 0;
  bool transparency = false;
  bool exif = false;
  // Points into memory that libpng owns through `info`, so it is valid only while the PngReader
  // lives.
  png_bytep profile = nullptr;
  png_uint_32 profileSize = 0;
};

// libpng requires its error handler not to return. This one keeps the message, cut to 255
// characters, and jumps to the setjmp() in runPass(), skipping the frames between without running
// destructors.
void failPng(png_structp png, png_const_charp message) {
  auto* pass = static_cast<PngPass*>(png_get_error_ptr(png));
  std::snprintf(pass->message, sizeof pass->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings (a known sRGB profile with a wrong checksum, text that is too long) do not make a
// picture damaged, as they do not for libvips.
void ignoreWarning(png_structp, png_const_charp) {}

void readMappedBytes(png_structp png, png_bytep into, png_size_t length) {
  auto* pass = static_cast<PngPass*>(png_get_io_ptr(png));
  // png_error() does not return, so the copy below runs only when the bytes are there: with size
  // 100 and offset 90, a request for 20 exceeds the 10 left and fails the pass.
  if (length > pass->size - pass->offset) png_error(png, "the file ends early");
  std::memcpy(into, pass->bytes + pass->offset, length);
  pass->offset += length;
}

// Channels of the rows libpng gives once expanded (see DirectPng::channels).
int channelsOf(int colourType, bool transparency) {
  // A palette picture gives 3 channels, or 4 with a tRNS chunk; plain grey gives 1, but grey with
  // either kind of transparency gives 4, which runPass() arranges.
  const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
  if (alpha) return 4;
  return colourType == PNG_COLOR_TYPE_GRAY ? 1 : 3;
}

void runPass(void* context) {
  auto* pass = static_cast<PngPass*>(context);
  // Returns zero when first called and non-zero when failPng() jumps back here. It must come
  // before the libpng calls below, any of which may fail.
  if (setjmp(png_jmpbuf(pass->png))) {
    pass->failed = true;
    return;
  }
  png_set_read_fn(pass->png, pass, readMappedBytes);
  png_read_info(pass->png, pass->info);
  png_get_IHDR(pass->png, pass->info, &pass->width, &pass->height, &pass->bitDepth,
               &pass->colourType, &pass->interlace, nullptr, nullptr);
  pass->transparency = png_get_valid(pass->png, pass->info, PNG_INFO_tRNS) != 0;
  pass->exif = png_get_valid(pass->png, pass->info, PNG_INFO_eXIf) != 0;
  if (png_get_valid(pass->png, pass->info, PNG_INFO_iCCP) != 0) {
    png_charp name = nullptr;
    int compression = 0;
    png_get_iCCP(pass->png, pass->info, &name, &compression, &pass->profile, &pass->profileSize);
  }
  if (pass->headerOnly) return;
  // Turns palette entries into RGB, grey of under 8 bits into 8, and a tRNS chunk into an alpha
  // channel.
  png_set_expand(pass->png);
  // Grey with alpha would otherwise come out as 2 bytes a pixel, while the row buffer and the sink
  // count on the 4 that channelsOf() gives.
  if (channelsOf(pass->colourType, pass->transparency) == 4 &&
      (pass->colourType & PNG_COLOR_MASK_COLOR) == 0) {
    png_set_gray_to_rgb(pass->png);
  }
  // Must follow the transformations above and precede the first row, as it fixes the layout of the
  // rows.
  png_read_update_info(pass->png, pass->info);
  for (png_uint_32 y = 0; y < pass->height; ++y) {
    png_read_row(pass->png, pass->row, nullptr);
    if (!(*pass->sink)(static_cast<int>(y), pass->row)) {
      pass->stopped = true;
      return;
    }
  }
  // Reads on to the closing IEND chunk, so a file cut off after its last row still counts as
  // damaged.
  png_read_end(pass->png, nullptr);
}

// libpng's read and info structures for one pass, destroyed with it.
class PngReader {
 public:
  // libpng keeps the address of `pass` as its error pointer, so `pass` must outlive the reader and
  // stay where it is; callers declare it first.
  explicit PngReader(PngPass& pass) : pass_(pass) {
    pass.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &pass, failPng, ignoreWarning);
    if (pass.png != nullptr) pass.info = png_create_info_struct(pass.png);
  }
  ~PngReader() { png_destroy_read_struct(&pass_.png, &pass_.info, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  bool ok() const { return pass_.png != nullptr && pass_.info != nullptr; }

 private:
  PngPass& pass_;
};

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// No profile, or one that libvips' colour management also leaves out (see actsAsSrgb()).
bool profileActsAsSrgb(const PngPass& pass) {
  if (pass.profile == nullptr) return true;
  const std::span<const std::uint8_t> profile(pass.profile, pass.profileSize);
  // The profile is opened only once its description names sRGB, and both tests must agree.
  return isSrgbProfile(profile) && actsAsSrgb(openIccProfile(profile.data(), profile.size()));
}

}  // namespace

std::optional<DirectPng> openDirectPng(const std::filesystem::path& path) {
  const file_access::RegularFile opened = file_access::openRegularFile(path);
  const int fd = opened.descriptor;
  file_access::DescriptorCloser closer(fd);
  std::uint8_t start[sizeof kSignature] = {};
  if (!opened.ok() || opened.status.size < sizeof kSignature ||
      opened.status.size > kMaxDirectPngBytes ||
      file_access::readUpToAt(fd, start, sizeof start, 0) != sizeof start ||
      std::memcmp(start, kSignature, sizeof start) != 0) {
    return std::nullopt;
  }
  std::optional<MappedFile> file =
      MappedFile::map(fd, static_cast<std::size_t>(opened.status.size));
  if (!file) return std::nullopt;
  PngPass pass;
  pass.bytes = file->bytes().data();
  pass.size = file->bytes().size();
  PngReader reader(pass);
  if (!reader.ok() || !readMappedSafely(runPass, &pass) || pass.failed) return std::nullopt;
  // The width limit, 268435455, keeps a row of 4 channels at 1073741820 bytes, within an int; the
  // height limit makes the cast to int below exact.
  if (pass.bitDepth > 8 || pass.interlace != PNG_INTERLACE_NONE || pass.exif ||
      !profileActsAsSrgb(pass) || pass.width == 0 || pass.height == 0 ||
      pass.width > 0x7FFFFFFF / 8 || pass.height > 0x7FFFFFFF) {
    return std::nullopt;
  }
  if (pass.profile == nullptr && pngGammaProfile(path)) return std::nullopt;
  return DirectPng{.path = path,
                   .file = std::move(*file),
                   .width = static_cast<int>(pass.width),
                   .height = static_cast<int>(pass.height),
                   .channels = channelsOf(pass.colourType, pass.transparency)};
}

DirectDecode decodeDirectPng(const DirectPng& png, const PictureRegion& region, int width,
                             int height, ResamplingKernel kernel) {
  const std::string context = "cannot read picture " + png.path.string();
  if (!regionAndSizeFit(region, png.width, png.height, width, height)) {
    return DirectDecode(std::in_place,
                        Status::error(context + ": the region or size to decode is out of range"));
  }
  // Settled before any decoding, so an unsuitable kernel or size costs no pass over the file.
  const std::optional<DirectResampling> resampling =
      directResamplingFor(region, width, height, kernel);
  if (!resampling) return std::nullopt;
  const bool lanczos = *resampling == DirectResampling::kLanczos3;
  const auto channels = static_cast<std::size_t>(png.channels);
  // Bytes to pass over and to keep in each row: a region 20 wide from left 10 in RGB skips 30 and
  // keeps 60.
  const std::size_t skipped = static_cast<std::size_t>(region.left) * channels;
  const std::size_t kept = static_cast<std::size_t>(region.width) * channels;
  std::optional<RowStreamResampler> resampler;
  PixelGrid whole;
  if (lanczos) {
    resampler.emplace(region.width, region.height, png.channels, width, height,
                      RowStreamResampler::libvipsBoxFor(region.width, width),
                      RowStreamResampler::libvipsBoxFor(region.height, height));
  } else {
    whole.width = region.width;
    whole.height = region.height;
    whole.channels = png.channels;
    whole.pixels.resize(kept * static_cast<std::size_t>(region.height));
  }
  bool translucent = false;
  const RowSink sink = [&](int y, const std::uint8_t* row) {
    // Rows outside the region are dropped without stopping the pass, so damage below the region is
    // still reported. With top 100 and height 50, rows 100 to 149 are used.
    if (y < region.top || y >= region.top + region.height) return true;
    const std::uint8_t* part = row + skipped;
    if (!lanczos) {
      std::copy_n(part, kept,
                  whole.pixels.data() + kept * static_cast<std::size_t>(y - region.top));
      return true;
    }
    if (channels == 4) {
      // Looks at the alpha bytes (3, 7, 11...) of the region only, so translucent pixels that are
      // cropped away do not matter. The first one found ends the decode, because these rows are
      // not premultiplied.
      for (std::size_t at = 3; at < kept; at += 4) {
        if (part[at] != 255) {
          translucent = true;
          return false;
        }
      }
    }
    resampler->addRow(part);
    return true;
  };
  // Owned here rather than in runPass(), where a jump out of libpng would skip its destructor.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(png.width) * channels);
  PngPass pass;
  pass.bytes = png.file.bytes().data();
  pass.size = png.file.bytes().size();
  pass.headerOnly = false;
  pass.row = row.data();
  pass.sink = &sink;
  PngReader reader(pass);
  if (!reader.ok())
    return DirectDecode(std::in_place, Status::error(context + ": cannot start libpng"));
  if (!readMappedSafely(runPass, &pass)) {
    return DirectDecode(std::in_place,
                        Status::error(context + ": the file shrank while it was being read"));
  }
  if (pass.failed) {
    return DirectDecode(
        std::in_place, Status::error(context + ": " + kDamagedPictureReason + ": " + pass.message));
  }
  // A stop by the sink is not a failure of the pass, so it is told apart here; the rows resampled
  // so far are dropped.
  if (translucent) return std::nullopt;
  if (!lanczos) return Result<RgbaPicture>(gridToRgba(resampleNearest(whole, width, height)));
  return Result<RgbaPicture>(gridToRgba(resampler->result()));
}

// For an RGB picture 1000 wide, shown at 256 x 256, the rows take 9000 + 65536 bytes and the
// result 65536 * 15 = 983040, together 1057576. Nearest from a 100 x 100 region adds 30000 for the
// region.
std::uint64_t directPngMemoryBytes(const DirectPng& png, const PictureRegion& region, int width,
                                   int height, ResamplingKernel kernel) {
  const auto channels = static_cast<std::uint64_t>(png.channels);
  // libpng's current and previous rows, the row handed on, and inflate's window and state.
  constexpr std::uint64_t kInflateBytes = std::uint64_t{64} << 10;
  const std::uint64_t rows = 3 * static_cast<std::uint64_t>(png.width) * channels + kInflateBytes;
  const std::uint64_t made = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  // The result as a grid, then as RGBA in three copies (the picture, its canvas, the faces).
  const std::uint64_t result = made * (channels + 12);
  // An empty answer compares unequal to kLanczos3, so a kernel or size that decodeDirectPng()
  // declines is counted as if the region were held whole.
  if (directResamplingFor(region, width, height, kernel) == DirectResampling::kLanczos3) {
    return rows + result +
           RowStreamResampler::memoryBytes(region.width, region.height, png.channels, width,
                                           height);
  }
  return rows + result +
         static_cast<std::uint64_t>(region.width) * static_cast<std::uint64_t>(region.height) *
             channels;
}

}  // namespace vellum
