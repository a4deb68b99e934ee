#pragma once
// Earlier extractions, keyed by the file's path and identity (device, inode), its size and
// modification time and the wanted length, so a changed or replaced file is read again. Least recently used entries go first
// once the cache holds too much text. All members are safe to call from many threads.
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "host/content_extractor/content_extractor.h"

namespace content_extraction {

struct CacheKey {
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::size_t max_chars = 0;

  bool operator==(const CacheKey&) const = default;
};

class ExtractionCache {
 public:
  explicit ExtractionCache(std::size_t max_bytes = 64u << 20, std::size_t max_entries = 8192)
      : max_bytes_(max_bytes), max_entries_(max_entries) {}

  std::optional<ExtractionResult> find(const CacheKey& key);
  void store(const CacheKey& key, const ExtractionResult& result);
  void clear();
  std::size_t size();

 private:
  struct KeyHash {
    std::size_t operator()(const CacheKey& key) const;
  };
  struct Entry {
    CacheKey key;
    ExtractionResult result;
    std::size_t bytes;
  };

  void evict_while_over_budget();

  const std::size_t max_bytes_;
  const std::size_t max_entries_;
  std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<CacheKey, std::list<Entry>::iterator, KeyHash> index_;
  std::size_t bytes_ = 0;
};

}  // namespace content_extraction
