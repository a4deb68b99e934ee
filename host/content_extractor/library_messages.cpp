// Poppler, Leptonica and libjpeg print their complaints about damaged files on stderr.
// The extraction result's error already tells the caller, so they are kept quiet. The
// same once-per-process step readies libxml2 for use from many threads.
#include <leptonica/allheaders.h>
#include <libxml/parser.h>
#include <poppler/cpp/poppler-global.h>

#include <cstddef>
#include <mutex>
#include <string>

#include "host/content_extractor/readers.h"

namespace content_extraction {

void silence_library_messages() {
  static std::once_flag once;
  std::call_once(once, [] {
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    leptSetStderrHandler([](const char*) {});
    // libxml2 sets up its global tables here; done lazily by racing threads it is unsafe.
    xmlInitParser();
  });
}

bool lacks_jpeg_frame(const std::string& data) {
  if (data.size() < 4 || static_cast<unsigned char>(data[0]) != 0xFF || static_cast<unsigned char>(data[1]) != 0xD8)
    return false;  // not a JPEG at all: other decoders judge it
  // A start-of-frame marker (0xFFC0..0xFFCF except DHT, JPG and DAC) must come before any image data.
  for (std::size_t at = 2; at + 1 < data.size(); ++at) {
    if (static_cast<unsigned char>(data[at]) != 0xFF) continue;
    const unsigned marker = static_cast<unsigned char>(data[at + 1]);
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return false;
  }
  return true;
}

}  // namespace content_extraction
