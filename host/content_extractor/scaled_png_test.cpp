/*
 * Encodes small two-tone pictures as PNG in memory, reads them back at half size and checks
 * dimensions, depth and grey levels, then checks that cut or foreign data yields no picture.
 */
#include "host/content_extractor/scaled_png.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <string>

namespace content_extraction {
namespace {

// A PNG of `width` x `height` at `depth` bits: black on the left half, white on the right,
// with every pixel's alpha at `alpha` for 32-bit pictures.
std::string png_of(int width, int height, int depth, int alpha = 255) {
  PixPtr pix(pixCreate(width, height, depth));
  // Leptonica writes the alpha channel to the PNG only when the picture is marked as having four
  // samples per pixel.
  if (depth == 32) pixSetSpp(pix.get(), 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const l_uint32 level = x < width / 2 ? 0 : 255;
      l_uint32 value = level;
      if (depth == 32) composeRGBAPixel(level, level, level, alpha, &value);
      else if (depth == 1) value = level == 0 ? 1 : 0;  // 1 is black in a 1-bit picture
      pixSetPixel(pix.get(), x, y, value);
    }
  l_uint8* bytes = nullptr;
  size_t size = 0;
  EXPECT_EQ(pixWriteMem(&bytes, &size, pix.get(), IFF_PNG), 0);
  std::string data(reinterpret_cast<char*>(bytes), size);
  lept_free(bytes);
  return data;
}

l_uint32 grey_at(Pix* pix, int x, int y) {
  l_uint32 value = 0;
  pixGetPixel(pix, x, y, &value);
  return value;
}

TEST(ScaledPng, ReadsEveryKindDownToGreyAtTheAskedSize) {
  struct Case {
    const char* name;
    int depth;
    int alpha;
    l_uint32 left, right;
  };
  // In the transparent case the black half is also expected to be white, since alpha 0 leaves only
  // the white background.
  const Case cases[] = {
      {"grey", 8, 255, 0, 255},
      {"bilevel", 1, 255, 0, 255},
      {"colour", 32, 255, 0, 255},
      {"transparent: white", 32, 0, 255, 255},
  };
  for (const Case& c : cases) {
    ScaledPng scaled = read_png_scaled(png_of(400, 300, c.depth, c.alpha), 0.5);
    ASSERT_TRUE(scaled.image) << c.name;
    EXPECT_EQ(pixGetWidth(scaled.image.get()), 200) << c.name;
    EXPECT_EQ(pixGetHeight(scaled.image.get()), 150) << c.name;
    EXPECT_EQ(pixGetDepth(scaled.image.get()), 8) << c.name;
    // Output column 10 averages source columns 20 and 21, and column 190 averages 380 and 381;
    // both lie well away from the edge at 200, so the levels are exact.
    EXPECT_EQ(grey_at(scaled.image.get(), 10, 75), c.left) << c.name;
    EXPECT_EQ(grey_at(scaled.image.get(), 190, 75), c.right) << c.name;
  }
}

TEST(ScaledPng, ADamagedFileGivesNoImage) {
  std::string data = png_of(400, 300, 8);
  // Half the file still starts with a valid signature and fails when the data runs out; the text
  // below fails at the signature itself.
  EXPECT_FALSE(read_png_scaled(data.substr(0, data.size() / 2), 0.5).image);
  EXPECT_FALSE(read_png_scaled("not a png at all", 0.5).image);
}

}  // namespace
}  // namespace content_extraction
