/*
 * Decodes a PNG held in memory one row at a time and averages blocks of its pixels into an 8-bit
 * grey Leptonica picture. Libpng is set up to deliver 8-bit samples; each pixel becomes a grey
 * level, is added to the sum of its output column, and a finished band of rows is divided out into
 * one output line. Input comes through a callback that walks the caller's string. An error inside
 * libpng jumps back to the setjmp in the reading function, which then returns an empty result.
 */
#include "host/content_extractor/scaled_png.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

namespace content_extraction {
namespace {

struct MemorySource {
  // Borrowed, so the string must outlive the read; position stays within its size, which keeps the
  // subtraction in the callback from wrapping.
  const std::string& data;
  std::size_t position = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (length > source->data.size() - source->position) png_error(png, "truncated");
  std::memcpy(out, source->data.data() + source->position, length);
  source->position += length;
}

// Libpng requires that an error handler does not return, so this leaves by the jump.
void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore_warning(png_structp, png_const_charp) {}

// Owns the libpng structures, also when a read error jumps out.
struct Reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Reader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// Grey level of one pixel of `channels` 8-bit samples, laid over white where it is transparent.
std::uint32_t grey_of(const png_byte* pixel, int channels) {
  // The weights add up to 1000, so white stays 255; pure red gives 76245 / 1000 = 76.
  std::uint32_t grey = channels >= 3 ? (pixel[0] * 299u + pixel[1] * 587u + pixel[2] * 114u) / 1000u : pixel[0];
  if (channels == 2 || channels == 4) {
    const std::uint32_t alpha = pixel[channels - 1];
    // Grey 100 at alpha 51 gives (5100 + 52020) / 255 = 224; alpha 0 gives 255 whatever the
    // colour.
    grey = (grey * alpha + 255u * (255u - alpha)) / 255u;
  }
  return grey;
}

}  // namespace

ScaledPng read_png_scaled(const std::string& data, double scale) {
  ScaledPng result;
  Reader reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore_warning);
  if (reader.png == nullptr) return result;
  reader.info = png_create_info_struct(reader.png);
  if (reader.info == nullptr) return result;
  MemorySource source{data};
  // Everything that lives across the jump is declared before it.
  std::vector<png_byte> row;
  std::vector<std::uint32_t> sums, column_count;
  std::vector<std::uint32_t> column_of;
  PixPtr image;
  // Must precede the reading calls below, whose errors jump here; lines already written are then
  // given up.
  if (setjmp(png_jmpbuf(reader.png))) return ScaledPng{};
  png_set_read_fn(reader.png, &source, read_from_memory);
  png_read_info(reader.png, reader.info);
  const png_uint_32 width = png_get_image_width(reader.png, reader.info);
  const png_uint_32 height = png_get_image_height(reader.png, reader.info);
  // An interlaced file delivers its rows over several passes, which the single top-to-bottom loop
  // below cannot average.
  if (png_get_interlace_type(reader.png, reader.info) != PNG_INTERLACE_NONE || width == 0 || height == 0)
    return result;
  const int colour = png_get_color_type(reader.png, reader.info);
  png_set_strip_16(reader.png);
  png_set_packing(reader.png);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(reader.png);
  if (colour == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(reader.png, reader.info) < 8)
    png_set_expand_gray_1_2_4_to_8(reader.png);
  if (png_get_valid(reader.png, reader.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(reader.png);
  // Makes the channel count and row size reflect the conversions requested above, so it has to
  // follow them and precede the queries below.
  png_read_update_info(reader.png, reader.info);
  const int channels = png_get_channels(reader.png, reader.info);
  if (png_get_bit_depth(reader.png, reader.info) != 8 || channels < 1 || channels > 4) return result;

  const auto out_width = static_cast<png_uint_32>(std::max(1.0, std::round(width * scale)));
  const auto out_height = static_cast<png_uint_32>(std::max(1.0, std::round(height * scale)));
  image.reset(pixCreate(static_cast<l_int32>(out_width), static_cast<l_int32>(out_height), 8));
  if (!image) return result;
  row.resize(png_get_rowbytes(reader.png, reader.info));
  sums.assign(out_width, 0);
  column_count.assign(out_width, 0);
  column_of.resize(width);
  for (png_uint_32 x = 0; x < width; ++x) {
    // With width 5 and out_width 2 the columns map to 0, 0, 0, 1, 1, giving counts 3 and 2. As
    // long as out_width is no larger than width, no count is zero, which the division below relies
    // on.
    column_of[x] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(x) * out_width / width);
    ++column_count[column_of[x]];
  }
  l_uint32* words = pixGetData(image.get());
  const l_int32 words_per_line = pixGetWpl(image.get());
  std::uint32_t rows_summed = 0;
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(reader.png, row.data(), nullptr);
    for (png_uint_32 x = 0; x < width; ++x) sums[column_of[x]] += grey_of(&row[x * channels], channels);
    ++rows_summed;
    const auto out_row = static_cast<std::uint64_t>(y) * out_height / height;
    if (y + 1 == height || static_cast<std::uint64_t>(y + 1) * out_height / height != out_row) {
      l_uint32* line = words + static_cast<std::ptrdiff_t>(out_row) * words_per_line;
      for (png_uint_32 x = 0; x < out_width; ++x) {
        SET_DATA_BYTE(line, x, sums[x] / (column_count[x] * rows_summed));
        sums[x] = 0;
      }
      rows_summed = 0;
    }
  }
  const png_uint_32 pixels_per_metre = png_get_x_pixels_per_meter(reader.png, reader.info);
  // Density shrinks with the picture: 11811 pixels per metre is 300 dpi, so a scale of 0.5 reports
  // 150.
  result.dpi = pixels_per_metre > 0 ? static_cast<int>(std::lround(pixels_per_metre * 0.0254 * scale)) : 0;
  result.image = std::move(image);
  return result;
}

}  // namespace content_extraction
