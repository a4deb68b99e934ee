// One of the content extractor's readers on any file content, through the extractor's
// public entry point: the bytes are written to a file whose suffix (FUZZ_SUFFIX, set per
// target) picks the reader; FUZZ_SPEED_MODE sets the extractor's speed mode. Beyond not crashing: the text is valid UTF-8 and within the
// asked number of code points.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/content_extractor/content_extractor.h"
#include "lib/common/utf8_text.h"

namespace {

struct Scratch {
  std::filesystem::path folder;
  std::filesystem::path file;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "extractor-fuzz-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    file = folder / (std::string("input") + FUZZ_SUFFIX);
  }
  ~Scratch() { std::filesystem::remove_all(folder); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  static content_extraction::ContentExtractor extractor([] {
    content_extraction::ExtractorConfig config;
    config.speed_mode = FUZZ_SPEED_MODE;
    return config;
  }());
  {
    std::ofstream out(scratch.file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  extractor.clear_cache();
  constexpr std::size_t kMaxChars = 2000;
  const content_extraction::ExtractionResult result = extractor.extract(scratch.file, kMaxChars);
  if (utf8::valid_utf8_prefix(result.text) != result.text.size() || utf8::code_point_count(result.text) > kMaxChars)
    std::abort();
  return 0;
}
