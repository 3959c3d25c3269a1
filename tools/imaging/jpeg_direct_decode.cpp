#include "jpeg_direct_decode.h"

#include <algorithm>
#include <memory>
#include <string>

#include <turbojpeg.h>

#include "damaged_picture.h"
#include "exif_orientation.h"
#include "file_access.h"
#include "icc_profile.h"
#include "jpeg_segments.h"
#include "lanczos_resample.h"
#include "picture_orientation.h"
#include "pixel_grid.h"
#include "srgb_profile.h"

namespace vellum {
namespace {

struct HandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Decompressor = std::unique_ptr<void, HandleCloser>;

// Headers beyond this are left to libvips: the segments before the first scan are read into
// memory, and no camera writes more than a few hundred KiB of them.
constexpr std::size_t kMaxHeaderBytes = std::size_t{16} << 20;
constexpr std::size_t kFirstHeaderRead = std::size_t{64} << 10;

// Reads the first `size` bytes of `fd` into `bytes`; false on a short read or an error.
bool readStart(int fd, std::vector<std::uint8_t>& bytes, std::size_t size) {
  bytes.resize(size);
  return file_access::readUpToAt(fd, bytes.data(), size, 0) == size;
}

// tjDecompress2()'s arguments and answer, for a call inside readMappedSafely().
struct DecodeCall {
  tjhandle handle = nullptr;
  const std::uint8_t* bytes = nullptr;
  unsigned long size = 0;
  std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pixelFormat = 0;
  int result = -1;
};

void decodeMapped(void* context) {
  auto* call = static_cast<DecodeCall*>(context);
  call->result =
      tjDecompress2(call->handle, call->bytes, call->size, call->pixels, call->width,
                    call->width * tjPixelSize[call->pixelFormat], call->height, call->pixelFormat,
                    TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS);
}

// The orientation the file's EXIF gives, 1 without EXIF; nullopt when it is not known for sure.
std::optional<int> orientationOf(const JpegSegments& segments) {
  if (segments.exifBlocks.empty()) return 1;
  // Readers differ on which of several EXIF segments counts.
  if (segments.exifBlocks.size() > 1) return std::nullopt;
  return readExifOrientation(segments.exifBlocks.front());
}

// No profile, or one that libvips' colour management also leaves out (see actsAsSrgb()): named
// sRGB, which rules out most others at little cost, and giving sRGB's colours.
bool colourNeedsNoProfile(const JpegSegments& segments) {
  if (segments.iccProfileBroken) return false;
  if (segments.iccProfile.empty()) return true;
  return isSrgbProfile(segments.iccProfile) &&
         actsAsSrgb(openIccProfile(segments.iccProfile.data(), segments.iccProfile.size()));
}

// The scale at which to decode for a result of `width` x `height`: 1/8, 1/4 or 1/2 where the
// reduction is at least twice that, else 1. The Lanczos step that follows then still shrinks by
// at least two, which smooths away the blockiness that decoding at a reduced scale gives (and
// makes the same choice as libvips, so that both paths give the same pixels).
tjscalingfactor shrinkOnLoad(int storedWidth, int storedHeight, int width, int height) {
  const double reduction = std::min(double(storedWidth) / width, double(storedHeight) / height);
  if (reduction >= 16) return {1, 8};
  if (reduction >= 8) return {1, 4};
  if (reduction >= 4) return {1, 2};
  return {1, 1};
}

// Cuts `grid` to its top-left `width` x `height` (at most its size). A reduced decode rounds its
// size up, giving a last row and column made from part of a block; like libvips, keep only the
// pixels of whole reductions.
void keepWholeBlocks(PixelGrid& grid, int width, int height) {
  if (width >= grid.width && height >= grid.height) return;
  const auto channels = static_cast<std::size_t>(grid.channels);
  const std::size_t from = static_cast<std::size_t>(grid.width) * channels;
  const std::size_t to = static_cast<std::size_t>(width) * channels;
  for (int y = 1; y < height; ++y) {
    std::copy_n(
        grid.pixels.begin() + static_cast<std::ptrdiff_t>(from * static_cast<std::size_t>(y)), to,
        grid.pixels.begin() + static_cast<std::ptrdiff_t>(to * static_cast<std::size_t>(y)));
  }
  grid.width = width;
  grid.height = height;
  grid.pixels.resize(to * static_cast<std::size_t>(height));
}

}  // namespace

std::optional<DirectJpeg> openDirectJpeg(const std::filesystem::path& path) {
  const file_access::RegularFile opened = file_access::openRegularFile(path);
  const int fd = opened.descriptor;
  file_access::DescriptorCloser closer(fd);
  if (!opened.ok() || opened.status.size < 4 || opened.status.size > kMaxDirectJpegBytes) {
    return std::nullopt;
  }
  const auto fileSize = static_cast<std::size_t>(opened.status.size);
  // The segments before the first scan, read with as few reads as their size allows.
  std::vector<std::uint8_t> header;
  std::optional<JpegSegments> segments;
  for (std::size_t want = std::min(fileSize, kFirstHeaderRead);;
       want = std::min(fileSize, want * 4)) {
    if (!readStart(fd, header, want) || header[0] != 0xFF || header[1] != 0xD8 ||
        header[2] != 0xFF) {
      return std::nullopt;
    }
    segments = readJpegSegments(header);
    if (segments || want == fileSize || want >= kMaxHeaderBytes) break;
  }
  if (!segments || segments->adobeSegment || !colourNeedsNoProfile(*segments)) return std::nullopt;
  const std::optional<int> orientation = orientationOf(*segments);
  if (!orientation) return std::nullopt;

  Decompressor decompressor(tjInitDecompress());
  if (!decompressor) return std::nullopt;
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colourspace = 0;
  if (tjDecompressHeader3(decompressor.get(), header.data(),
                          static_cast<unsigned long>(header.size()), &width, &height, &subsampling,
                          &colourspace) != 0 ||
      width <= 0 || height <= 0) {
    return std::nullopt;
  }
  if (colourspace != TJCS_YCbCr && colourspace != TJCS_RGB && colourspace != TJCS_GRAY) {
    return std::nullopt;
  }
  std::optional<MappedFile> file = MappedFile::map(fd, fileSize);
  if (!file) return std::nullopt;
  return DirectJpeg{.path = path,
                    .file = std::move(*file),
                    .storedWidth = width,
                    .storedHeight = height,
                    .orientation = *orientation,
                    .grey = colourspace == TJCS_GRAY,
                    .coefficientBytes = segments->coefficientBytes};
}

Result<RgbaPicture> decodeDirectJpeg(const DirectJpeg& jpeg, int width, int height,
                                     unsigned threads) {
  return decodeDirectJpeg(jpeg, PictureRegion{0, 0, jpeg.width(), jpeg.height()}, width, height,
                          threads);
}

Result<RgbaPicture> decodeDirectJpeg(const DirectJpeg& jpeg, const PictureRegion& region, int width,
                                     int height, unsigned threads) {
  const std::string context = "cannot read picture " + jpeg.path.string();
  if (region.width <= 0 || region.height <= 0 || region.left < 0 || region.top < 0 ||
      region.left + region.width > jpeg.width() || region.top + region.height > jpeg.height()) {
    return Status::error(context + ": the region to decode lies outside the picture");
  }
  if (width <= 0 || height <= 0 || width > region.width || height > region.height) {
    return Status::error(context + ": size " + std::to_string(width) + "x" +
                         std::to_string(height) + " is not a reduction of " +
                         std::to_string(region.width) + "x" + std::to_string(region.height));
  }
  // The reduction is the same measured upright or as stored: both axes swap together.
  const tjscalingfactor scale = shrinkOnLoad(region.width, region.height, width, height);
  PixelGrid decoded;
  decoded.width = TJSCALED(jpeg.storedWidth, scale);
  decoded.height = TJSCALED(jpeg.storedHeight, scale);
  decoded.channels = jpeg.grey ? 1 : 3;
  decoded.pixels.resize(static_cast<std::size_t>(decoded.width) *
                        static_cast<std::size_t>(decoded.height) *
                        static_cast<std::size_t>(decoded.channels));
  Decompressor decompressor(tjInitDecompress());
  if (!decompressor) return Status::error(context + ": cannot start libjpeg-turbo");
  DecodeCall call{.handle = decompressor.get(),
                  .bytes = jpeg.file.bytes().data(),
                  .size = static_cast<unsigned long>(jpeg.file.bytes().size()),
                  .pixels = decoded.pixels.data(),
                  .width = decoded.width,
                  .height = decoded.height,
                  .pixelFormat = jpeg.grey ? TJPF_GRAY : TJPF_RGB};
  if (!readMappedSafely(decodeMapped, &call)) {
    return Status::error(context + ": the file shrank while it was being read");
  }
  if (call.result != 0) {
    return Status::error(context + ": " + kDamagedPictureReason + ": " +
                         tjGetErrorStr2(call.handle));
  }
  keepWholeBlocks(decoded, jpeg.storedWidth / scale.denom, jpeg.storedHeight / scale.denom);
  const bool whole = region.left == 0 && region.top == 0 && region.width == jpeg.width() &&
                     region.height == jpeg.height();
  if (whole) {
    // Resampled as stored, the smaller grid then turned.
    const bool swaps = jpeg.orientation >= 5;
    const int storedTargetWidth = swaps ? height : width;
    const int storedTargetHeight = swaps ? width : height;
    if (decoded.width != storedTargetWidth || decoded.height != storedTargetHeight) {
      decoded = resampleLanczos3(decoded, storedTargetWidth, storedTargetHeight, threads);
    }
    return gridToRgba(orientUpright(std::move(decoded), jpeg.orientation));
  }
  PixelGrid upright = orientUpright(std::move(decoded), jpeg.orientation);
  const PictureRegion cut =
      regionAtSize(region, jpeg.width(), jpeg.height(), upright.width, upright.height);
  PixelGrid shown = cropGrid(upright, cut);
  if (shown.width != width || shown.height != height) {
    shown = resampleLanczos3(shown, width, height, threads);
  }
  return gridToRgba(shown);
}

Status checkJpegIntact(const std::filesystem::path& path) {
  const file_access::RegularFile opened = file_access::openRegularFile(path);
  file_access::DescriptorCloser closer(opened.descriptor);
  if (!opened.ok() || opened.status.size < 4) return Status();
  std::optional<MappedFile> file =
      MappedFile::map(opened.descriptor, static_cast<std::size_t>(opened.status.size));
  if (!file) return Status();
  Decompressor decompressor(tjInitDecompress());
  if (!decompressor) return Status();
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colourspace = 0;
  const auto size = static_cast<unsigned long>(file->bytes().size());
  if (tjDecompressHeader3(decompressor.get(), file->bytes().data(), size, &width, &height,
                          &subsampling, &colourspace) != 0) {
    return Status();
  }
  const tjscalingfactor eighth{1, 8};
  const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
  const int pixelFormat = cmyk ? TJPF_CMYK : TJPF_RGB;
  const int scaledWidth = TJSCALED(width, eighth);
  const int scaledHeight = TJSCALED(height, eighth);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(scaledWidth) *
                                   static_cast<std::size_t>(scaledHeight) *
                                   static_cast<std::size_t>(tjPixelSize[pixelFormat]));
  DecodeCall call{.handle = decompressor.get(),
                  .bytes = file->bytes().data(),
                  .size = size,
                  .pixels = pixels.data(),
                  .width = scaledWidth,
                  .height = scaledHeight,
                  .pixelFormat = pixelFormat};
  const std::string context = "cannot read picture " + path.string();
  if (!readMappedSafely(decodeMapped, &call)) {
    return Status::error(context + ": the file shrank while it was being read");
  }
  if (call.result != 0) {
    return Status::error(context + ": " + kDamagedPictureReason + ": " +
                         tjGetErrorStr2(call.handle));
  }
  return Status();
}

std::uint64_t directJpegMemoryBytes(const DirectJpeg& jpeg, const PictureRegion& region, int width,
                                    int height) {
  const tjscalingfactor scale = shrinkOnLoad(region.width, region.height, width, height);
  const std::uint64_t channels = jpeg.grey ? 1 : 3;
  const std::uint64_t decoded = static_cast<std::uint64_t>(TJSCALED(jpeg.storedWidth, scale)) *
                                static_cast<std::uint64_t>(TJSCALED(jpeg.storedHeight, scale)) *
                                channels;
  const std::uint64_t made = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  // The decoded pixels, turned and cut (a copy each), the resampled result and the RGBA ones.
  return jpeg.coefficientBytes + 3 * decoded +
         made * (channels + std::uint64_t{12});  // 3 RGBA copies
}

}  // namespace vellum
