#pragma once
// The one way the extractor opens files: read-only, no terminal takeover, and only
// regular files, so a FIFO or a device passed as a path can neither block nor flood us.
#include <cstdint>
#include <filesystem>
#include <string>

namespace content_extraction {

class SourceFile {
 public:
  // On failure is_open() is false and error() says why.
  explicit SourceFile(const std::filesystem::path& path);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }
  std::uint64_t size() const { return size_; }
  std::int64_t modified_ns() const { return modified_ns_; }
  // Device and inode: which file this is, whatever path led to it.
  std::uint64_t device() const { return device_; }
  std::uint64_t inode() const { return inode_; }

  // Reads the whole file into memory when it holds at most max_bytes, so that every later
  // read is served from there: one pass over the file for its digest and its text. False
  // (and nothing held) for a larger file or a failed read, which sets error().
  bool hold_contents(std::uint64_t max_bytes);

  // Up to max_bytes from the start of the file. Sets error() and returns what was read
  // when reading fails part-way.
  std::string read_prefix(std::uint64_t max_bytes) { return read_range(0, max_bytes); }
  // Up to max_bytes from offset on; empty at the end of the file.
  std::string read_range(std::uint64_t offset, std::uint64_t max_bytes);

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::int64_t modified_ns_ = 0;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  std::string error_;
  bool held_ = false;
  std::string contents_;  // the whole file, once held
};

}  // namespace content_extraction
