#pragma once
// A large PNG read row by row straight into a smaller grey picture: the full-size picture
// (and libpng's copy of it) never exists, so a 7000 x 7000 colour scan costs the few MB of
// its result instead of about 350 MB.
#include <string>

#include "host/content_extractor/pix_ptr.h"

namespace content_extraction {

struct ScaledPng {
  PixPtr image;  // 8-bit grey, transparency laid over white; null when not read this way
  int dpi = 0;   // of the scaled picture (0: unknown)
};

// The PNG in `data` box-averaged down by `scale` (below 1). Interlaced and damaged files
// come back without an image, for the ordinary decoder to handle or refuse.
ScaledPng read_png_scaled(const std::string& data, double scale);

}  // namespace content_extraction
