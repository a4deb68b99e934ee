// Audio and video files: their tags (title, artist, album, year, genre, comment) and
// length, read with TagLib through the extractor's own read-only file, so only the
// parts that hold tags are read and nothing is ever written.
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tiostream.h>

#include <algorithm>
#include <string>

#include "host/content_extractor/document_text_builder.h"
#include "host/content_extractor/readers.h"
#include "host/content_extractor/source_file.h"

namespace content_extraction {
namespace {

// TagLib's view of a SourceFile. TagLib picks the format by the name's suffix.
class SourceFileStream : public TagLib::IOStream {
 public:
  // Borrows the file, which must outlive the stream.
  SourceFileStream(SourceFile& file, std::string name) : file_(file), name_(std::move(name)) {}

  TagLib::FileName name() const override { return name_.c_str(); }
  // The position moves by what was read, not by what was asked: if 100 of 500 bytes come back, it
  // advances by 100.
  TagLib::ByteVector readBlock(unsigned long length) override {
    // A damaged header may ask for gigabytes; no tag block is that large.
    length = std::min<unsigned long>(length, 64ul << 20);
    std::string bytes = file_.read_range(position_, length);
    position_ += bytes.size();
    return TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size()));
  }
  // The writing calls of the interface are empty, so even a caller that ignores readOnly() changes
  // nothing.
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return file_.is_open(); }
  void seek(long offset, Position whence) override {
    long base = whence == Beginning ? 0 : whence == Current ? static_cast<long>(position_) : length_of_file();
    // A target before the start is clamped to 0, as a negative value would become a huge unsigned
    // offset. In a file of 1000 bytes, -128 from the end gives 872 and -2000 gives 0.
    position_ = static_cast<std::uint64_t>(std::max(0L, base + offset));
  }
  long tell() const override { return static_cast<long>(position_); }
  long length() override { return length_of_file(); }
  void truncate(long) override {}

 private:
  long length_of_file() const { return static_cast<long>(file_.size()); }

  SourceFile& file_;
  // Held as a copy because name() hands out a pointer into it.
  std::string name_;
  std::uint64_t position_ = 0;
};

// Converts to UTF-8 and trims white space at both ends: "  Blue \n" is cut from index 2 for 5 - 2
// + 1 = 4 bytes, giving "Blue". A tag of blanks alone becomes "", which read_media_tags then
// leaves out.
std::string utf8_of(const TagLib::String& text) {
  std::string value = text.to8Bit(true);
  std::size_t start = value.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "";
  return value.substr(start, value.find_last_not_of(" \t\r\n") - start + 1);
}

}  // namespace

ExtractionResult read_media_tags(SourceFile& file, const std::string& file_name, std::size_t max_chars) {
  SourceFileStream stream(file, file_name);
  // FileRef does not own a stream passed to it. Declared after the stream, it is destroyed first
  // and never holds a dangling pointer.
  TagLib::FileRef media(&stream, true, TagLib::AudioProperties::Fast);
  // The constructor above has already done reading, so a file error is looked for first; otherwise
  // it would be reported as missing tags.
  if (!file.error().empty()) return failure(file.error(), "tags");
  if (media.isNull()) return failure("no tags could be read", "tags");
  ExtractionResult result;
  result.method = "tags";
  if (const TagLib::Tag* tag = media.tag()) {
    auto put = [&](const char* key, std::string value) {
      // A value over 1024 bytes is dropped whole, not shortened.
      if (!value.empty() && value.size() <= 1024) result.metadata[key] = std::move(value);
    };
    put("title", utf8_of(tag->title()));
    put("artist", utf8_of(tag->artist()));
    put("album", utf8_of(tag->album()));
    // TagLib gives year 0 when none is set.
    if (tag->year() > 0) put("date", std::to_string(tag->year()));
    put("genre", utf8_of(tag->genre()));
    put("comment", utf8_of(tag->comment()));
  }
  // Whole seconds, rounded down: 215900 ms is stored as "215".
  if (const TagLib::AudioProperties* audio = media.audioProperties(); audio != nullptr && audio->lengthInMilliseconds() > 0)
    result.metadata["duration"] = std::to_string(audio->lengthInMilliseconds() / 1000);

  DocumentTextBuilder builder(max_chars);
  // This list fixes the order of the lines, whatever order the metadata keeps. The keys must start
  // with a lower-case ASCII letter for the capitalisation below.
  for (const char* key : {"title", "artist", "album", "date", "genre", "comment", "duration"}) {
    auto found = result.metadata.find(key);
    if (found == result.metadata.end()) continue;
    std::string label(key);
    label[0] = static_cast<char>(label[0] - 'a' + 'A');
    builder.append(label + ": " + found->second + (label == "Duration" ? " s" : ""));
    builder.end_line();
  }
  result.text = builder.finish(result.truncated);
  // A duration alone makes a line, so an untagged file of known length is not an error.
  if (result.text.empty()) result.error = "file holds no tags";
  return result;
}

}  // namespace content_extraction
