// SPDX-License-Identifier: MIT
#include "platform/trace/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "vocabulary/text.h"

namespace platform {

namespace {

std::string normalpath(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

bool islink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

std::unique_ptr<TraceWriter> TraceWriter::open(const std::string& path, const std::vector<KeptFile>& kept,
                                               std::string& error) {
  const auto fail = [&](const std::string& why) {
    // The name as typed, but one line whatever it holds.
    error = "ZEB_TRACE=" + vocabulary::shownpath(path) + ": " + why;
    return nullptr;
  };
  // A kept file that is not there yet can only be matched by its name.
  for (const KeptFile& file : kept) {
    struct stat st {};
    if (stat(file.path.c_str(), &st) != 0 && normalpath(file.path) == normalpath(path))
      return fail("names " + file.what + ", which the trace would overwrite");
  }
  // Not emptied yet: it may still turn out to be a file that must not be overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == ELOOP && islink(path)) return fail("the trace file is a symbolic link; name the file itself");
    return fail(std::string("cannot open the trace file: ") + std::strerror(errno));
  }
  const auto failclosed = [&](const std::string& why) {
    close(fd);
    return fail(why);
  };
  struct stat opened {};
  if (fstat(fd, &opened) != 0) return failclosed(std::string("cannot open the trace file: ") + std::strerror(errno));
  // By device and inode, so that another name or a hard link for the same file is caught.
  for (const KeptFile& file : kept) {
    struct stat st {};
    if (stat(file.path.c_str(), &st) == 0 && st.st_dev == opened.st_dev && st.st_ino == opened.st_ino)
      return failclosed("names " + file.what + ", which the trace would overwrite");
  }
  // A device or a pipe is written as it is; only a file of our own is made private and emptied.
  if (S_ISREG(opened.st_mode)) {
    // The trace holds what the buttons hold, secure data included: private, as the bus file is.
    if ((opened.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0)
      return failclosed(std::string("cannot make the trace file private (mode 0600): ") + std::strerror(errno));
    if (ftruncate(fd, 0) != 0)
      return failclosed(std::string("cannot empty the trace file: ") + std::strerror(errno));
  }
  std::FILE* file = fdopen(fd, "w");
  if (file == nullptr) return failclosed(std::string("cannot open the trace file: ") + std::strerror(errno));
  auto writer = std::make_unique<TraceWriter>(file);
  writer->owned_ = true;
  writer->path_ = path;
  return writer;
}

TraceWriter::~TraceWriter() {
  hold(false);
  if (owned_ && std::fclose(out_) != 0)
    std::fprintf(stderr, "zebkit: trace file %s: %s\n", vocabulary::shownpath(path_).c_str(), std::strerror(errno));
}

void TraceWriter::line(const std::string& text) {
  if (held_) {
    pending_ += text;
    pending_ += '\n';
    return;
  }
  std::fputs(text.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void TraceWriter::hold(bool held) {
  held_ = held;
  if (held_ || pending_.empty()) return;
  std::fputs(pending_.c_str(), out_);
  std::fflush(out_);
  pending_.clear();
}

}  // namespace platform
