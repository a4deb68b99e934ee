// Archives, installers and disk images (zip, tar and its compressed forms, 7z, ISO 9660,
// deb, rpm, apk): the names of their entries, which tell what the archive holds, and the
// package's own description when it has one (a deb's control file, a wheel's METADATA,
// an sdist's PKG-INFO, an npm package.json). Read with libarchive straight from the file;
// nothing is ever extracted to disk, and entries' data are read only for those small
// description files.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/content_extractor/document_text_builder.h"
#include "host/content_extractor/readers.h"
#include "host/content_extractor/source_file.h"

namespace content_extraction {
namespace {

// Bounds against bombs and giant archives. Headers of a compressed tar sit between the
// entries' data, so walking them means inflating that data: the walk stops after this
// many inflated bytes, headers or seconds, whichever comes first, and lists what it saw.
constexpr std::size_t kMaxEntries = 20000;
constexpr la_int64_t kMaxInflatedBytes = 256ll << 20;
constexpr auto kMaxWalkTime = std::chrono::seconds(3);
// A package description is a few KB; more is not a description.
constexpr std::size_t kMaxDescriptionBytes = 64 * 1024;
// How many names are shown; the rest are counted.
constexpr std::size_t kMaxListedNames = 2000;
constexpr std::size_t kReadChunk = 64 * 1024;

struct ArchiveCloser {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// libarchive reads the file through these, so only the parts it needs are read (a zip's
// central directory, say) and the file is never loaded whole.
struct FileCursor {
  SourceFile* file;
  std::uint64_t offset = 0;
  std::string chunk;
};

la_ssize_t read_file(archive*, void* data, const void** buffer) {
  auto* cursor = static_cast<FileCursor*>(data);
  cursor->chunk = cursor->file->read_range(cursor->offset, kReadChunk);
  cursor->offset += cursor->chunk.size();
  *buffer = cursor->chunk.data();
  return static_cast<la_ssize_t>(cursor->chunk.size());
}

la_int64_t seek_file(archive*, void* data, la_int64_t offset, int whence) {
  auto* cursor = static_cast<FileCursor*>(data);
  la_int64_t base = whence == SEEK_SET ? 0
                    : whence == SEEK_CUR ? static_cast<la_int64_t>(cursor->offset)
                                         : static_cast<la_int64_t>(cursor->file->size());
  la_int64_t target = base + offset;
  if (target < 0) return ARCHIVE_FATAL;
  cursor->offset = static_cast<std::uint64_t>(target);
  return target;
}

la_int64_t skip_file(archive*, void* data, la_int64_t request) {
  auto* cursor = static_cast<FileCursor*>(data);
  std::uint64_t left = cursor->file->size() > cursor->offset ? cursor->file->size() - cursor->offset : 0;
  auto skipped = static_cast<la_int64_t>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(request)));
  cursor->offset += static_cast<std::uint64_t>(skipped);
  return skipped;
}

// An archive stored as an entry of another (a deb's data.tar.xz) is read through the
// outer reader, still without extracting anything.
struct EntryCursor {
  archive* outer;
};

la_ssize_t read_entry(archive*, void* data, const void** buffer) {
  auto* cursor = static_cast<EntryCursor*>(data);
  std::size_t size = 0;
  la_int64_t offset = 0;
  int status = archive_read_data_block(cursor->outer, buffer, &size, &offset);
  if (status == ARCHIVE_EOF) return 0;
  if (status < ARCHIVE_WARN) return -1;
  return static_cast<la_ssize_t>(size);
}

ArchivePtr new_reader() {
  ArchivePtr reader(archive_read_new());
  archive_read_support_filter_all(reader.get());
  // Formats only: "raw" would take any compressed file for a one-entry archive, and
  // "empty" any empty one.
  archive_read_support_format_7zip(reader.get());
  archive_read_support_format_ar(reader.get());
  archive_read_support_format_cab(reader.get());
  archive_read_support_format_cpio(reader.get());
  archive_read_support_format_iso9660(reader.get());
  archive_read_support_format_rar(reader.get());
  archive_read_support_format_rar5(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_xar(reader.get());
  archive_read_support_format_zip(reader.get());
  return reader;
}

std::string entry_name(archive_entry* entry) {
  const char* name = archive_entry_pathname_utf8(entry);
  if (name == nullptr) name = archive_entry_pathname(entry);
  std::string text = name != nullptr ? name : "";
  while (text.starts_with("./")) text.erase(0, 2);
  return text;
}

std::string_view base_name(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The files that describe a package, by how reliably they do: a deb's control file, a
// wheel's METADATA, an sdist's PKG-INFO, an npm package.json. Only ones at the top or one
// folder down count (a package's own, not those of its bundled dependencies).
int description_rank(std::string_view path) {
  if (std::count(path.begin(), path.end(), '/') > 1) return 0;
  std::string_view name = base_name(path);
  if (name == "control" && path == "control") return 4;
  if (name == "METADATA" && path.find(".dist-info/") != std::string_view::npos) return 3;
  if (name == "PKG-INFO") return 2;
  if (name == "package.json") return 1;
  return 0;
}

bool is_nested_package_part(std::string_view name) {
  return name.starts_with("control.tar") || name.starts_with("data.tar");
}

struct Walk {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kMaxWalkTime;
  std::size_t entries = 0;  // every header seen, folders included
  std::size_t files = 0;
  std::vector<std::string> names;
  std::string description;
  int description_rank = 0;
  bool cut_short = false;  // a bound stopped the walk
  bool damaged = false;    // the archive ended in an error (truncated, corrupt)
  la_int64_t inflated = 0;  // entry data decompressed on the way from header to header
  std::string format;
};

std::string read_description(archive* reader) {
  std::string text;
  char buffer[8192];
  while (text.size() < kMaxDescriptionBytes) {
    la_ssize_t got = archive_read_data(reader, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (text.size() > kMaxDescriptionBytes) text.resize(kMaxDescriptionBytes);
  return text;
}

void walk_entries(archive* reader, Walk& walk, bool inner);

bool out_of_budget(const Walk& walk) {
  return walk.entries >= kMaxEntries || walk.inflated > kMaxInflatedBytes ||
         std::chrono::steady_clock::now() > walk.deadline;
}

// Where the next header can only be reached by decompressing the entry's data (a
// compressed tar, a solid 7z), it is drained here block by block, so that a bomb's one
// huge entry stops at the bounds instead of being inflated whole by libarchive's skip.
// Zip and ISO entries are skipped by seeking and cost nothing. False when a bound is hit.
bool pass_entry_data(archive* reader, Walk& walk) {
  bool compressed = archive_filter_code(reader, 0) != ARCHIVE_FILTER_NONE ||
                    (archive_format(reader) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_7ZIP;
  if (!compressed) return true;
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  while (archive_read_data_block(reader, &block, &size, &offset) == ARCHIVE_OK) {
    walk.inflated += static_cast<la_int64_t>(size);
    if (out_of_budget(walk)) return false;
  }
  return true;
}

// A deb is an ar archive of control.tar.* and data.tar.*: their entries are the package.
void walk_nested(archive* outer, Walk& walk) {
  ArchivePtr inner = new_reader();
  EntryCursor cursor{outer};
  if (archive_read_open(inner.get(), &cursor, nullptr, read_entry, nullptr) != ARCHIVE_OK) return;
  walk_entries(inner.get(), walk, true);
}

void walk_entries(archive* reader, Walk& walk, bool inner) {
  archive_entry* entry = nullptr;
  while (true) {
    if (out_of_budget(walk)) {
      walk.cut_short = true;
      return;
    }
    int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return;
    if (status < ARCHIVE_WARN) {
      walk.damaged = true;
      return;
    }
    if (walk.format.empty() && !inner) {
      const char* format = archive_format_name(reader);
      walk.format = format != nullptr ? format : "";
    }
    ++walk.entries;
    std::string name = entry_name(entry);
    bool is_directory = archive_entry_filetype(entry) == AE_IFDIR;
    if (!inner && (archive_format(reader) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_AR &&
        is_nested_package_part(name)) {
      --walk.entries;
      walk_nested(reader, walk);
      continue;
    }
    if (name.empty() || is_directory) continue;
    ++walk.files;
    int rank = description_rank(name);
    if (rank > walk.description_rank && archive_entry_size(entry) <= static_cast<la_int64_t>(kMaxDescriptionBytes)) {
      walk.description = read_description(reader);
      walk.description_rank = rank;
    }
    if (walk.names.size() < kMaxListedNames) walk.names.push_back(std::move(name));
    if (!pass_entry_data(reader, walk)) {
      walk.cut_short = true;
      return;
    }
  }
}

}  // namespace

ExtractionResult read_archive_listing(SourceFile& file, std::size_t max_chars) {
  ArchivePtr reader = new_reader();
  FileCursor cursor{&file, 0, {}};
  archive_read_set_read_callback(reader.get(), read_file);
  archive_read_set_seek_callback(reader.get(), seek_file);
  archive_read_set_skip_callback(reader.get(), skip_file);
  archive_read_set_callback_data(reader.get(), &cursor);
  if (archive_read_open1(reader.get()) != ARCHIVE_OK) {
    if (!file.error().empty()) return failure(file.error(), "archive");
    return failure("not a readable archive", "archive");
  }
  Walk walk;
  walk_entries(reader.get(), walk, false);
  if (!file.error().empty()) return failure(file.error(), "archive");
  if (walk.files == 0) return failure(walk.damaged ? "archive is damaged" : "archive holds no files", "archive");

  DocumentTextBuilder builder(max_chars);
  if (!walk.description.empty()) {
    builder.append(walk.description);
    builder.end_block();
  }
  std::string heading = "Archive";
  if (!walk.format.empty()) heading += " (" + walk.format + ")";
  heading += ", " + std::to_string(walk.files) + (walk.cut_short ? "+" : "") + " files";
  if (walk.damaged) heading += ", damaged after these";
  builder.append(heading + ":");
  for (const std::string& name : walk.names) {
    if (builder.full()) break;
    builder.end_line();
    builder.append(name);
  }
  ExtractionResult result;
  result.method = "archive";
  result.text = builder.finish(result.truncated);
  result.truncated = result.truncated || walk.cut_short || walk.names.size() < walk.files;
  return result;
}

}  // namespace content_extraction
