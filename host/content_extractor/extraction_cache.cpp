/*
 * Keeps results in a list ordered by last use, with a hash index of iterators into it. find()
 * moves a hit to the front; store() adds there and then drops entries from the back until the byte
 * and entry limits both hold. The list, the index and bytes_ must change together, under mutex_.
 */
#include "host/content_extractor/extraction_cache.h"

#include <functional>

namespace content_extraction {

std::size_t ExtractionCache::KeyHash::operator()(const CacheKey& key) const {
  std::size_t hash = std::hash<std::string>{}(key.path);
  for (std::size_t part : {static_cast<std::size_t>(key.device), static_cast<std::size_t>(key.inode),
                           static_cast<std::size_t>(key.size), static_cast<std::size_t>(key.modified_ns),
                           key.max_chars}) {
    hash ^= part + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
  }
  return hash;
}

std::optional<ExtractionResult> ExtractionCache::find(const CacheKey& key) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(key);
  if (found == index_.end()) return std::nullopt;
  // splice() relinks the node without copying it, so the iterator held in index_ stays valid.
  entries_.splice(entries_.begin(), entries_, found->second);
  return found->second->result;
}

void ExtractionCache::store(const CacheKey& key, const ExtractionResult& result) {
  std::size_t bytes = key.path.size() + result.text.size() + result.error.size() + sizeof(Entry);
  // A result above the whole budget would push out every other entry and then itself.
  if (bytes > max_bytes_) return;
  std::lock_guard lock(mutex_);
  if (auto found = index_.find(key); found != index_.end()) {
    bytes_ -= found->second->bytes;
    entries_.erase(found->second);
    index_.erase(found);
  }
  entries_.push_front(Entry{key, result, bytes});
  index_.emplace(key, entries_.begin());
  bytes_ += bytes;
  evict_while_over_budget();
}

// Callers hold mutex_, which must not be locked again here. The index entry goes before the list
// node, because its key is read from that node.
void ExtractionCache::evict_while_over_budget() {
  while (!entries_.empty() && (bytes_ > max_bytes_ || entries_.size() > max_entries_)) {
    bytes_ -= entries_.back().bytes;
    index_.erase(entries_.back().key);
    entries_.pop_back();
  }
}

void ExtractionCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  index_.clear();
  bytes_ = 0;
}

std::size_t ExtractionCache::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace content_extraction
