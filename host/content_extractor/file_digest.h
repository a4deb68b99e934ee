#pragma once
// A digest of a file's bytes (XXH3, 128 bits, as 32 hex digits) that names its content
// whatever the file is called: the key of the host's content cache across runs.
#include <filesystem>
#include <string>

namespace content_extraction {

struct FileDigest {
  std::string hex;    // empty on error
  std::string error;  // the file could not be opened or read
};

class SourceFile;

// Reads the file once, in blocks; only regular files are read.
FileDigest digest_file(const std::filesystem::path& path);
// The digest of an open file's bytes, read through it (from memory when it holds them).
FileDigest digest_source(SourceFile& file);

}  // namespace content_extraction
