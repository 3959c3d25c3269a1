/*
 * Maps still WebP files into memory and has libwebp decode them, at a whole fraction of their size
 * where that suffices, before resampling to the exact size asked. openDirectWebp() judges from the
 * start of a file whether it qualifies, and the DirectWebp it fills carries the mapping and header
 * facts that the decode and the memory estimate work from. A nullopt leaves the picture to another
 * reader, while an error Status ends the attempt. Decode and estimate both take their scale from
 * shrinkFor() and scaledSize(), so a change there reaches both.
 */
#include "webp_direct_decode.h"

#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "damaged_picture.h"
#include "decode_memory.h"
#include "file_access.h"
#include "icc_profile.h"
#include "lanczos_resample.h"
#include "pixel_grid.h"
#include "srgb_profile.h"

namespace vellum {
namespace {

// Each byte is widened before its shift, so a top byte of 0x80 or more never reaches the sign bit
// of an int. Bytes 10 02 00 00 (hex) give 0x210, or 528.
std::uint32_t littleEndian32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
         std::uint32_t{at[3]} << 24;
}

// Does no bounds check: the caller must know that four bytes lie at `at`.
bool chunkIs(std::span<const std::uint8_t> bytes, std::size_t at, const char* name) {
  return std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), name);
}

// The ICCP chunk among the chunks of `head` (the start of a RIFF WebP) before its pixels, empty
// when there is none; nullopt when those chunks do not lie whole in `head`, so that libvips
// decides.
std::optional<std::span<const std::uint8_t>> iccChunkOf(std::span<const std::uint8_t> head) {
  constexpr std::size_t kChunkHeader = 8;
  std::size_t at = 12;  // "RIFF", size, "WEBP"
  while (at + kChunkHeader <= head.size()) {
    // A profile precedes these chunks in a WebP, so meeting one of them first means there is none.
    // Other chunks, such as VP8X, are stepped over.
    if (chunkIs(head, at, "VP8 ") || chunkIs(head, at, "VP8L") || chunkIs(head, at, "ALPH") ||
        chunkIs(head, at, "ANIM")) {
      return std::span<const std::uint8_t>();
    }
    const std::uint32_t size = littleEndian32(head.data() + at + 4);
    // The loop condition keeps this subtraction from wrapping, whereas adding an untrusted size to
    // `at` first could overflow where std::size_t has 32 bits.
    if (size > head.size() - at - kChunkHeader) return std::nullopt;
    // The span points into `head` and lives no longer than it. A chunk of size 0 gives an empty
    // span, the same answer as no profile.
    if (chunkIs(head, at, "ICCP")) return head.subspan(at + kChunkHeader, size);
    // RIFF pads odd chunks to an even length: 5 bytes of data at offset 12 put the next chunk at
    // 12 + 8 + 5 + 1 = 26.
    at += kChunkHeader + size + (size & 1);
  }
  return std::nullopt;
}

// WebPDecode()'s arguments and answer, for a call inside readMappedSafely().
struct DecodeCall {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  WebPDecoderConfig* config = nullptr;
  // Holds an answer only once the call has run to its end; until then it reads as success.
  VP8StatusCode result = VP8_STATUS_OK;
};

void decodeMapped(void* context) {
  auto* call = static_cast<DecodeCall*>(context);
  call->result = WebPDecode(call->bytes, call->size, call->config);
}

const char* statusWords(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "corrupt data";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "the file ends early";
    default:
      return "cannot decode";
  }
}

// The whole factor libwebp scales by, as libvips' loader is asked to (see loadShrinkFor()).
int shrinkFor(const PictureRegion& region, int width, int height, ResamplingKernel kernel) {
  // Nearest sampling has to pick from the original pixels, so only Lanczos-3 may start from a
  // reduced decode.
  if (kernel != ResamplingKernel::kLanczos3) return 1;
  return loadShrinkFor(LoadShrink::kAnyWhole, region, width, height);
}

// The size libwebp decodes `size` at for `shrink`, rounded as libvips rounds its scale (to the
// nearest, halves to even).
int scaledSize(int size, int shrink) {
  // Size 5 at shrink 2 is 2.5 and gives 2, while 7 is 3.5 and gives 4. The floor of 1 keeps a thin
  // picture from vanishing: 1 at shrink 4 would round to 0.
  return std::max(1, static_cast<int>(std::rint(size * (1.0 / shrink))));
}

}  // namespace

std::optional<DirectWebp> openDirectWebp(const std::filesystem::path& path) {
  const file_access::RegularFile opened = file_access::openRegularFile(path);
  const int fd = opened.descriptor;
  file_access::DescriptorCloser closer(fd);
  std::uint8_t start[12] = {};
  // 20 bytes are the 12 of the RIFF header and the 8 of one chunk header. The tests run left to
  // right, so nothing is read unless the open succeeded.
  if (!opened.ok() || opened.status.size < 20 || opened.status.size > kMaxDirectWebpBytes ||
      file_access::readUpToAt(fd, start, sizeof start, 0) != sizeof start ||
      !std::equal(start, start + 4, "RIFF") || !std::equal(start + 8, start + 12, "WEBP")) {
    return std::nullopt;
  }
  std::optional<MappedFile> file =
      MappedFile::map(fd, static_cast<std::size_t>(opened.status.size));
  if (!file) return std::nullopt;
  // The header lies in the first bytes; a copy of them keeps the checks off the mapping.
  const std::span<const std::uint8_t> bytes = file->bytes();
  const std::vector<std::uint8_t> head(
      bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                         bytes.size(), std::size_t{64} << 10)));
  WebPBitstreamFeatures features{};
  // Headers that do not fit in the copied 64 KiB fail here too, as data that ends early, and the
  // file is declined.
  if (WebPGetFeatures(head.data(), head.size(), &features) != VP8_STATUS_OK ||
      features.has_animation != 0 || features.width <= 0 || features.height <= 0) {
    return std::nullopt;
  }
  const std::optional<std::span<const std::uint8_t>> profile = iccChunkOf(head);
  // The inner test matters: an absent optional means the profile could not be located and declines
  // the file, while an empty span means no profile and passes.
  if (!profile ||
      (!profile->empty() && (!isSrgbProfile(*profile) ||
                             !actsAsSrgb(openIccProfile(profile->data(), profile->size()))))) {
    return std::nullopt;
  }
  return DirectWebp{.path = path,
                    .file = std::move(*file),
                    .width = features.width,
                    .height = features.height,
                    .alpha = features.has_alpha != 0,
                    .lossless = features.format == 2};
}

// Checks the request, decodes into its own buffer, cuts the region out and resamples the cut. The
// cut comes after the decode, so the whole picture is decoded even for a small region.
DirectDecode decodeDirectWebp(const DirectWebp& webp, const PictureRegion& region, int width,
                              int height, ResamplingKernel kernel) {
  const std::string context = "cannot read picture " + webp.path.string();
  if (!regionAndSizeFit(region, webp.width, webp.height, width, height)) {
    return DirectDecode(std::in_place,
                        Status::error(context + ": the region or size to decode is out of range"));
  }
  const std::optional<DirectResampling> resampling =
      directResamplingFor(region, width, height, kernel);
  if (!resampling) return std::nullopt;
  const bool lanczos = *resampling == DirectResampling::kLanczos3;
  // Any resampling other than Lanczos-3 is passed as kNearest, which makes the shrink 1.
  const int shrink =
      shrinkFor(region, width, height, lanczos ? kernel : ResamplingKernel::kNearest);
  PixelGrid decoded;
  decoded.width = scaledSize(webp.width, shrink);
  decoded.height = scaledSize(webp.height, shrink);
  decoded.channels = webp.alpha ? 4 : 3;
  decoded.pixels.resize(static_cast<std::size_t>(decoded.width) *
                        static_cast<std::size_t>(decoded.height) *
                        static_cast<std::size_t>(decoded.channels));
  WebPDecoderConfig config;
  if (WebPInitDecoderConfig(&config) == 0) {
    return DirectDecode(std::in_place, Status::error(context + ": cannot start libwebp"));
  }
  if (shrink > 1) {
    config.options.use_scaling = 1;
    config.options.scaled_width = decoded.width;
    config.options.scaled_height = decoded.height;
  }
  config.output.colorspace = webp.alpha ? MODE_RGBA : MODE_RGB;
  // libwebp writes straight into decoded.pixels, so that vector must not be resized or replaced
  // until the decode is over.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = decoded.pixels.data();
  config.output.u.RGBA.stride = decoded.width * decoded.channels;
  config.output.u.RGBA.size = decoded.pixels.size();
  DecodeCall call{
      .bytes = webp.file.bytes().data(), .size = webp.file.bytes().size(), .config = &config};
  const bool read = readMappedSafely(decodeMapped, &call);
  // Done before either failure is looked at, so that every return below has released libwebp's
  // buffer; the external pixels are left alone.
  WebPFreeDecBuffer(&config.output);
  // Tested before call.result, which would still say VP8_STATUS_OK after an interrupted decode.
  if (!read) {
    return DirectDecode(std::in_place,
                        Status::error(context + ": the file shrank while it was being read"));
  }
  if (call.result != VP8_STATUS_OK) {
    return DirectDecode(std::in_place, Status::error(context + ": " + kDamagedPictureReason + ": " +
                                                     statusWords(call.result)));
  }
  // The region is given in full-size coordinates and has to be brought to those of the reduced
  // picture.
  const PictureRegion cut =
      regionAtSize(region, webp.width, webp.height, decoded.width, decoded.height);
  if (cut.left != 0 || cut.top != 0 || cut.width != decoded.width || cut.height != decoded.height) {
    decoded = cropGrid(decoded, cut);
  }
  // Nearest sampling copies pixels without mixing them, so translucent ones need no check.
  if (!lanczos) return Result<RgbaPicture>(gridToRgba(resampleNearest(decoded, width, height)));
  // Looks at the cut alone: translucent pixels elsewhere in the picture do not turn it away.
  if (webp.alpha && !allOpaque(decoded)) return std::nullopt;
  if (decoded.width != width || decoded.height != height) {
    decoded = resampleLanczos3(decoded, width, height);
  }
  return Result<RgbaPicture>(gridToRgba(decoded));
}

// An opaque lossy 1000 x 800 picture taken whole to 2000 x 1600 with kNearest counts 64,000 bytes
// held, twice 2,400,000 decoded and 3,200,000 x 15 made, 52,864,000 in all.
std::uint64_t directWebpMemoryBytes(const DirectWebp& webp, const PictureRegion& region, int width,
                                    int height, ResamplingKernel kernel) {
  const int shrink = shrinkFor(region, width, height, kernel);
  const auto pixels =
      static_cast<std::uint64_t>(webp.width) * static_cast<std::uint64_t>(webp.height);
  const std::uint64_t channels = webp.alpha ? 4 : 3;
  // libwebp's own: a lossless picture's whole ARGB pixels and its row cache; a lossy one's rows
  // of Y'CbCr and its alpha plane; the rescaler's rows either way.
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(webp.width) * 64;
  const std::uint64_t held = (webp.lossless ? pixels * 4 : (webp.alpha ? pixels : 0)) + rowBytes;
  const std::uint64_t decoded = static_cast<std::uint64_t>(scaledSize(webp.width, shrink)) *
                                static_cast<std::uint64_t>(scaledSize(webp.height, shrink)) *
                                channels;
  const std::uint64_t made = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  // The decoded pixels and a cut of them, the resampled grid, and three RGBA copies.
  return held + 2 * decoded + made * (channels + 12);
}

}  // namespace vellum
