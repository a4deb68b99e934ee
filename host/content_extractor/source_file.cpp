/*
 * Opens a path once, accepts it only if it is a regular file, and serves byte ranges from it. The
 * constructor takes size, identity and modification time from the open descriptor and leaves a
 * message in error_ on failure. Reads go to the descriptor at explicit offsets until hold_contents
 * succeeds; from then on they are cut from the copy in memory.
 */
#include "host/content_extractor/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace content_extraction {
namespace {

std::string describe_errno(const char* what, int error_number) {
  return std::string(what) + ": " + std::strerror(error_number);
}

}  // namespace

SourceFile::SourceFile(const std::filesystem::path& path) {
  // O_NONBLOCK keeps open() from waiting on a FIFO; it has no effect on regular files.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error_ = describe_errno("cannot open file", errno);
    return;
  }
  struct stat info {};
  // Asks the descriptor rather than the path, so the answer describes the opened file even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &info) != 0) {
    error_ = describe_errno("cannot read file status", errno);
    ::close(fd);
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    error_ = S_ISDIR(info.st_mode) ? "path is a directory" : "path is not a regular file";
    ::close(fd);
    return;
  }
  // Set only after the checks pass, so a refused file stays closed to readers and the destructor
  // does not close its descriptor again.
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(info.st_size);
  device_ = static_cast<std::uint64_t>(info.st_dev);
  inode_ = static_cast<std::uint64_t>(info.st_ino);
  modified_ns_ = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                 info.st_mtim.tv_nsec;
}

SourceFile::~SourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool SourceFile::hold_contents(std::uint64_t max_bytes) {
  if (held_) return true;
  if (fd_ < 0 || size_ > max_bytes) return false;
  // One byte more than allowed tells a file that grew past the bound since fstat.
  std::string contents = read_range(0, max_bytes + 1);
  // error_ is not cleared between calls, so a failure of an earlier read also makes this return
  // false.
  if (!error_.empty() || contents.size() > max_bytes) return false;
  contents_ = std::move(contents);
  held_ = true;
  return true;
}

std::string SourceFile::read_range(std::uint64_t offset, std::uint64_t max_bytes) {
  if (held_) {
    if (offset >= contents_.size()) return {};
    return contents_.substr(static_cast<std::size_t>(offset),
                            static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, contents_.size() - offset)));
  }
  std::string data;
  if (fd_ < 0) return data;
  // The size may have changed since fstat; read until end of file or the limit.
  std::uint64_t expected = size_ > offset ? size_ - offset : 0;
  // The extra byte leaves room to notice the end of the file: for 100 bytes the buffer is 101, the
  // first read fills 100 and the next returns 0, without growing the buffer.
  data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, expected + 1)));
  std::size_t filled = 0;
  while (filled < max_bytes) {
    // Reached when the file is longer than expected; a full buffer of 101 bytes grows to 4298, or
    // to max_bytes if that is less.
    if (filled == data.size()) data.resize(std::min<std::uint64_t>(max_bytes, data.size() * 2 + 4096));
    ssize_t got = ::pread(fd_, data.data() + filled, data.size() - filled, static_cast<off_t>(offset + filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      error_ = describe_errno("cannot read file", errno);
      break;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // Drops the unfilled tail, also after a failed read, so the caller gets just the bytes that
  // arrived.
  data.resize(filled);
  return data;
}

}  // namespace content_extraction
