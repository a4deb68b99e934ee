/*
 * Feeds a file's bytes block by block into one streaming XXH3 state and prints the result as hex.
 * digest_file() opens the path and leaves the work to digest_source(), which returns either a
 * digest or an error, never both.
 */
#include "host/content_extractor/file_digest.h"

#include <xxhash.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "host/content_extractor/source_file.h"

namespace content_extraction {
namespace {

struct StateDeleter {
  void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

constexpr std::uint64_t kBlockBytes = 1 << 20;

}  // namespace

FileDigest digest_file(const std::filesystem::path& path) {
  SourceFile file(path);
  return digest_source(file);
}

FileDigest digest_source(SourceFile& file) {
  if (!file.is_open()) return {"", file.error()};
  std::unique_ptr<XXH3_state_t, StateDeleter> state(XXH3_createState());
  // A new state must be reset before the first update.
  if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) return {"", "cannot start the digest"};
  std::uint64_t offset = 0;
  while (true) {
    std::string block = file.read_range(offset, kBlockBytes);
    if (!file.error().empty()) return {"", file.error()};
    // An empty block without an error means the end. offset moves by the bytes received, so a
    // short block leaves no gap.
    if (block.empty()) break;
    XXH3_128bits_update(state.get(), block.data(), block.size());
    offset += block.size();
  }
  XXH128_hash_t hash = XXH3_128bits_digest(state.get());
  // Two halves of 16 digits each, padded with zeros, and the closing NUL make 33.
  char hex[33];
  std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(hash.high64),
                static_cast<unsigned long long>(hash.low64));
  return {hex, ""};
}

}  // namespace content_extraction
