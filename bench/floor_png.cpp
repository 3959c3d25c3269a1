// The floor of converting a PNG to a face with libpng alone: the rows decoded one at a time as
// RGB or RGBA, averaged by area to fit 128 x 128 as they come, and the face written. argv: PICTURE
// FACE. Exit 1 when any step fails.
#include <png.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "area_fit.h"

int main(int argc, char** argv) {
  using namespace vellum::bench;
  if (argc != 3) return 2;
  FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) return 1;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) return 1;
  std::optional<AreaFit> fit;  // Made before the jump target, so the jump skips no constructor.
  std::vector<png_byte> row;
  if (setjmp(png_jmpbuf(png))) return 1;
  png_init_io(png, file);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  const auto width = static_cast<int>(png_get_image_width(png, info));
  const auto height = static_cast<int>(png_get_image_height(png, info));
  const int channels = png_get_channels(png, info);
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) return 1;
  fit.emplace(width, height, channels);
  row.resize(png_get_rowbytes(png, info));
  for (int y = 0; y < height; ++y) {
    png_read_row(png, row.data(), nullptr);
    fit->addRow(row.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return fit->writeFace(argv[2]) ? 0 : 1;
}
