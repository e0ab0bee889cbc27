// SPDX-License-Identifier: MIT
#include "trace/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "vocabulary/text.h"

namespace trace {

namespace {

std::string normalpath(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

bool islink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

const char* kindof(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a file";
}

// A pipe without a reader, or a device, can block a write for ever while the bus is locked.
std::string unfit(mode_t mode) {
  return std::string("the trace file is ") + kindof(mode) + "; name a regular file or a terminal";
}

}  // namespace

buslink::Opened<void> TraceWriter::canopen(const std::string& path) {
  const auto refused = [&](const std::string& why) {
    return buslink::Opened<void>::refused("ZEB_TRACE=" + vocabulary::shownpath(path) + ": " + why);
  };
  if (path.find('\0') != std::string::npos) return refused("a file name cannot hold a NUL");
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  if (S_ISLNK(st.st_mode)) return refused("the trace file is a symbolic link; name the file itself");
  if (S_ISCHR(st.st_mode)) {
    // Only a terminal among the devices; opening one without waiting and without taking it over does nothing.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    const bool terminal = fd >= 0 && isatty(fd) == 1;
    if (fd >= 0) close(fd);
    if (terminal) return {};
  }
  return refused(unfit(st.st_mode));
}

buslink::Opened<std::unique_ptr<TraceWriter>> TraceWriter::open(const std::string& path,
                                                                 const std::vector<KeptFile>& kept,
                                                                 std::function<void(const std::string&)> tell) {
  using Result = buslink::Opened<std::unique_ptr<TraceWriter>>;
  const auto fail = [&](const std::string& why) {
    // The name as typed, but one line whatever it holds.
    return Result::refused("ZEB_TRACE=" + vocabulary::shownpath(path) + ": " + why);
  };
  // A kept file that is not there yet can only be matched by its name.
  for (const KeptFile& file : kept) {
    struct stat st {};
    if (stat(file.path.c_str(), &st) != 0 && normalpath(file.path) == normalpath(path))
      return fail("names " + file.what + ", which the trace would overwrite");
  }
  if (const auto can = canopen(path); !can) return Result::refused(can.reason());
  // Not emptied yet: it may still turn out to be a file that must not be overwritten. Without
  // waiting: what took the place of a file checked just now must not hang the program.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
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
  if (!S_ISREG(opened.st_mode) && isatty(fd) != 1) return failclosed(unfit(opened.st_mode));
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return failclosed(std::string("cannot open the trace file: ") + std::strerror(errno));
  // A terminal is written as it is; only a file of our own is made private and emptied.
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
  writer->tell_ = std::move(tell);
  return Result(std::move(writer));
}

TraceWriter::~TraceWriter() {
  hold(false);
  if (owned_ && std::fclose(out_) != 0 && tell_)
    tell_("zebkit: trace file " + vocabulary::shownpath(path_) + ": " + std::strerror(errno));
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

}  // namespace trace
