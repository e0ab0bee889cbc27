// SPDX-License-Identifier: MIT
#include "sim/busdisk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/bustext.h"
#include "sim/hexfield.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

std::string errnotext(const std::string& what, const std::string& path, int error) {
  return what + " " + shownpath(path) + ": " + std::strerror(error);
}

// Closes a descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

const char* kindof(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a file";
}

std::string notregular(const std::string& what, const std::string& path, mode_t mode) {
  return what + " " + shownpath(path) + " is " + kindof(mode) + ", not a regular file";
}

// Opens a file of ours without blocking and without following a final symbolic link
// (so nothing planted in its place is opened), and checks that it is a regular file.
int openregular(const std::string& what, const std::string& path, int flags) {
  struct stat before;
  if (lstat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode))
    throw BusFileError(notregular(what, path, before.st_mode));
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    struct stat link;
    if (error == ELOOP && lstat(path.c_str(), &link) == 0) throw BusFileError(notregular(what, path, link.st_mode));
    errno = error;
    return -1;
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    const mode_t mode = status.st_mode;
    ::close(fd);
    throw BusFileError(notregular(what, path, mode));
  }
  return fd;
}

fs::path folderof(const std::string& path) {
  const fs::path target(path);
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

std::size_t namelimit(const fs::path& folder) {
  const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 16 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// `name`, or where `extra` more characters would pass the limit, cut and told apart from
// other names cut alike by a hash of the whole.
std::string fittedname(const std::string& name, std::size_t limit, std::size_t extra) {
  if (name.size() + extra <= limit) return name;
  std::uint64_t hash = 14695981039346656037u;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  static const char digits[] = "0123456789abcdef";
  std::string suffix = "~";
  for (int shift = 60; shift >= 0; shift -= 4) suffix += digits[(hash >> shift) & 15];
  return name.substr(0, limit - extra - suffix.size()) + suffix;
}

// A file beside the bus file at `path`: its name with `suffix`, within the folder's limit.
std::string besidepath(const std::string& path, const std::string& suffix) {
  const fs::path folder = folderof(path);
  const std::string name = fs::path(path).filename().string();
  const std::string fitted = fittedname(name, namelimit(folder), suffix.size());
  if (fitted == name) return path + suffix;
  return (folder / (fitted + suffix)).string();
}

// Keeps the signals that end a program away while a file is replaced, so a save is never
// cut in half; they are delivered right after. A file-size limit's SIGXFSZ would end the
// program too, in the middle of the save: held, its write fails with EFBIG instead, and the
// signal is taken away, since the failed save is reported like any other.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGXFSZ) == 1 && sigismember(&previous_, SIGXFSZ) == 0) {
      sigset_t filesize;
      sigemptyset(&filesize);
      sigaddset(&filesize, SIGXFSZ);
      const timespec now{};
      sigtimedwait(&filesize, nullptr, &now);
    }
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

bool writeall(int fd, std::span<const std::string_view> pieces) {
  std::vector<iovec> vectors;
  vectors.reserve(pieces.size());
  for (const auto piece : pieces)
    if (!piece.empty()) vectors.push_back({const_cast<char*>(piece.data()), piece.size()});
  std::size_t at = 0;
  while (at < vectors.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(vectors.size() - at, IOV_MAX));
    const ssize_t written = writev(fd, vectors.data() + at, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    // Step over what went out; a short write leaves the rest of a piece for the next call.
    auto left = static_cast<std::size_t>(written);
    while (at < vectors.size() && left >= vectors[at].iov_len) left -= vectors[at++].iov_len;
    if (left > 0) {
      vectors[at].iov_base = static_cast<char*>(vectors[at].iov_base) + left;
      vectors[at].iov_len -= left;
    }
  }
  return true;
}

// Depth beyond the limit ends the parse before the document grows deeper.
struct TooDeep {};

}  // namespace

bool openstandarddescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the one that was closed.
    if (::open("/dev/null", O_RDWR) != fd) return false;
  }
  return true;
}

bool busfileexists(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw BusFileError(errnotext("cannot read", path, errno));
  }
  if (!S_ISREG(status.st_mode)) throw BusFileError(notregular("bus file", path, status.st_mode));
  return true;
}

std::optional<nlohmann::json> readbusfile(const std::string& path) {
  const std::string name = "bus file " + shownpath(path);
  // Nothing but a regular file is opened: opening a device can act on it.
  if (!busfileexists(path)) return std::nullopt;
  const Descriptor file(openregular("bus file", path, O_RDONLY));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw BusFileError(errnotext("cannot read", path, errno));
  }
  const std::string limit = "a bus file holds at most " + std::to_string(busfilemaxbytes >> 20) + " MiB";
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw BusFileError(errnotext("cannot read", path, errno));
    if (got == 0) break;
    if (text.size() + static_cast<std::size_t>(got) > busfilemaxbytes) throw BusFileError(name + " is too large: " + limit);
    text.append(buffer, static_cast<std::size_t>(got));
  }
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text, [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
      const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                         event == nlohmann::json::parse_event_t::array_start;
      if (opens && depth >= busfilemaxdepth) throw TooDeep{};
      return true;
    });
  } catch (const TooDeep&) {
    throw BusFileError(name + " nests lists and objects more than " + std::to_string(busfilemaxdepth) +
                       " levels deep, the limit");
  } catch (const nlohmann::json::exception& error) {
    // Not only parse_error: a number too large for a double (1e400) throws out_of_range.
    throw BusFileError(name + " is not valid JSON: " + printable(error.what(), 200));
  }
  if (!fitsdump(document, busfilemaxbytes))
    throw BusFileError(name + " would be too large when saved: " + limit);
  return document;
}

std::string lockpath(const std::string& path) { return besidepath(path, ".lock"); }

std::string waitpath(const std::string& path) { return besidepath(path, ".wait"); }

namespace {

bool samefile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `fd` is the file at `path` still (not removed, not replaced).
bool stillat(int fd, const std::string& path) {
  struct stat held, there;
  return fstat(fd, &held) == 0 && held.st_nlink > 0 && lstat(path.c_str(), &there) == 0 && samefile(held, there);
}

// The queue of programs waiting for a bus file's lock. Each waiter holds an exclusive flock
// on an entry named by the time it came; entries nobody holds are left by programs that
// ended, and go. The lock goes to the oldest waiter, and a program that does not wait
// leaves it to the queue.
class WaitQueue {
 public:
  explicit WaitQueue(std::string folder) : folder_(std::move(folder)) {}
  ~WaitQueue() { leave(); }
  WaitQueue(const WaitQueue&) = delete;
  WaitQueue& operator=(const WaitQueue&) = delete;

  // Takes a place at the end of the queue. Throws BusFileError.
  void join() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST)
        throw BusFileError(errnotext("cannot create", folder_, errno));
      const Descriptor folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (folder.get() < 0) {
        if (errno == ENOENT) continue;  // removed by a program that left the queue empty
        throw BusFileError(errnotext("cannot open", folder_, errno));
      }
      // One arrival at a time, so the names come in the order of arrival.
      flock(folder.get(), LOCK_EX);
      timespec arrived{};
      clock_gettime(CLOCK_MONOTONIC, &arrived);
      const std::string hidden = ".new-" + std::to_string(getpid()) + "-" + std::to_string(arrived.tv_nsec);
      const int fd = openat(folder.get(), hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno == ENOENT || errno == EEXIST) continue;
        throw BusFileError(errnotext("cannot join the queue in", folder_, errno));
      }
      flock(fd, LOCK_EX);
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      char name[64];
      std::snprintf(name, sizeof name, "%020lld-%d",
                    static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, static_cast<int>(getpid()));
      if (renameat(folder.get(), hidden.c_str(), folder.get(), name) != 0) {
        const int error = errno;
        unlinkat(folder.get(), hidden.c_str(), 0);
        ::close(fd);
        if (error == ENOENT) continue;
        throw BusFileError(errnotext("cannot join the queue in", folder_, error));
      }
      fd_ = fd;
      name_ = name;
      return;
    }
    throw BusFileError("cannot join the queue in " + shownpath(folder_) + ": it keeps disappearing");
  }

  // How many live waiters come before this one (all of them when it has not joined).
  int ahead() const {
    DIR* listing = opendir(folder_.c_str());
    if (listing == nullptr) return 0;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing))
      if (entry->d_name[0] != '.' && (name_.empty() || entry->d_name < name_)) names.emplace_back(entry->d_name);
    int live = 0;
    for (const std::string& name : names) {
      const int fd = openat(dirfd(listing), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      if (flock(fd, LOCK_SH | LOCK_NB) == 0)
        unlinkat(dirfd(listing), name.c_str(), 0);  // its program ended
      else
        ++live;
      ::close(fd);
    }
    closedir(listing);
    return live;
  }

  void leave() {
    if (fd_ < 0) return;
    const std::string entry = folder_ + "/" + name_;
    unlink(entry.c_str());
    ::close(fd_);
    fd_ = -1;
    name_.clear();
    // The last to leave takes the folder along; one that another program joins meanwhile stays.
    rmdir(folder_.c_str());
  }

 private:
  std::string folder_;
  std::string name_;
  int fd_ = -1;
};

// Opens and locks the lock file at `path` without waiting: the descriptor, or -1 with errno
// set (EWOULDBLOCK: another program holds it). `created` tells whether this call made it.
int trylock(const std::string& path, bool& created) {
  for (;;) {
    created = false;
    int fd = openregular("lock file", path, O_RDWR);
    if (fd < 0 && errno == ENOENT) {
      fd = openregular("lock file", path, O_RDWR | O_CREAT | O_EXCL);
      if (fd < 0 && errno == EEXIST) continue;
      created = fd >= 0;
    }
    if (fd < 0) throw BusFileError(errnotext("cannot open the lock file", path, errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    // Removed or replaced between the open and the lock: that file locks nothing.
    if (stillat(fd, path)) return fd;
    ::close(fd);
  }
}

// The process holding the flock on the file at `path`, as /proc/locks names it.
std::optional<pid_t> lockholder(const std::string& path) {
  struct stat file;
  if (stat(path.c_str(), &file) != 0) return std::nullopt;
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return std::nullopt;
  std::optional<pid_t> holder;
  char line[256];
  while (!holder && std::fgets(line, sizeof line, locks) != nullptr) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:56789 0 EOF"; a waiter's line has "->" in it.
    char kind[16], mode[16], access[16];
    int pid = 0;
    unsigned devmajor = 0, devminor = 0;
    unsigned long inode = 0;
    if (std::strstr(line, "->") != nullptr ||
        std::sscanf(line, "%*d: %15s %15s %15s %d %x:%x:%lu", kind, mode, access, &pid, &devmajor, &devminor, &inode) != 7)
      continue;
    if (std::strcmp(kind, "FLOCK") == 0 && inode == file.st_ino && devmajor == major(file.st_dev) &&
        devminor == minor(file.st_dev) && pid > 0)
      holder = static_cast<pid_t>(pid);
  }
  std::fclose(locks);
  return holder;
}

// Whose the lock is, where that tells the user what to do.
std::string inusetext(const std::string& buspath) {
  const std::string file = "bus file " + shownpath(buspath);
  const std::optional<pid_t> holder = lockholder(lockpath(buspath));
  if (holder && *holder == getpid()) return file + " is in use by this process: another bus in it holds the file open";
  if (holder) {
    std::ifstream comm("/proc/" + std::to_string(*holder) + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "zebd")
      return file + " is in use by zebd (pid " + std::to_string(*holder) +
             "), which serves it: reach the bus through it with ZEB_BUS=zebd";
  }
  return file + " is in use by another program";
}

}  // namespace

BusLock::BusLock(const std::string& buspath, std::chrono::milliseconds wait) : buspath_(buspath) {
  const std::string path = lockpath(buspath);
  const std::string inuse = "bus file " + shownpath(buspath) + " is in use by another program";
  WaitQueue queue(waitpath(buspath));
  if (wait.count() > 0) queue.join();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const std::string queued = inuse + " (others wait for it)";
  for (;;) {
    if (queue.ahead() == 0) {
      fd_ = trylock(path, created_);
      if (fd_ >= 0) {
        // Still first once the lock is held: one who joined meanwhile comes after.
        if (wait.count() > 0 || queue.ahead() == 0) return;
        discard();
        ::close(fd_);
        fd_ = -1;
        throw BusFileError(queued);
      }
      if (errno != EWOULDBLOCK) throw BusFileError(errnotext("cannot lock", path, errno));
    } else if (wait.count() == 0) {
      throw BusFileError(queued);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      if (wait.count() == 0) throw BusFileError(inusetext(buspath));
      const auto seconds = std::chrono::duration<double>(wait).count();
      char shown[32];
      std::snprintf(shown, sizeof shown, "%g", seconds);
      throw BusFileError(inusetext(buspath) + ", still after waiting " + shown + (seconds == 1 ? " second" : " seconds"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

BusLock::~BusLock() {
  if (fd_ >= 0) ::close(fd_);
}

BusLock::BusLock(BusLock&& other) noexcept
    : fd_(other.fd_), buspath_(std::move(other.buspath_)), created_(other.created_) {
  other.fd_ = -1;
}

BusLock& BusLock::operator=(BusLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    buspath_ = std::move(other.buspath_);
    created_ = other.created_;
    other.fd_ = -1;
  }
  return *this;
}

bool BusLock::held() const {
  if (fd_ < 0) return true;
  const std::string path = lockpath(buspath_);
  struct stat held, there;
  // The whole folder gone (moved away, unmounted) is a save that fails, not a lock lost.
  if (fstat(fd_, &held) == 0 && held.st_nlink > 0 && lstat(path.c_str(), &there) != 0 &&
      access(folderof(path).c_str(), F_OK) != 0)
    return true;
  return stillat(fd_, path);
}

void BusLock::discard() {
  if (fd_ < 0 || !created_) return;
  const std::string path = lockpath(buspath_);
  if (stillat(fd_, path)) unlink(path.c_str());
  created_ = false;
}

std::string temporarypattern(const std::string& path) {
  const fs::path folder = folderof(path);
  constexpr std::size_t around = 8 + temporarysuffix;  // ".", then "." and six random characters, then ".save"
  std::string name = ".";  // built up in steps: g++ 12 warns falsely on "." + string
  name += fittedname(fs::path(path).filename().string(), namelimit(folder), around);
  name += ".XXXXXX.save";
  return (folder / name).string();
}

void removestaletemporaries(const std::string& path) {
  const fs::path folder = folderof(path);
  const std::string pattern = fs::path(temporarypattern(path)).filename().string();
  const std::string stem = pattern.substr(0, pattern.size() - 6 - temporarysuffix);
  const std::string suffix = pattern.substr(pattern.size() - temporarysuffix);
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() != pattern.size() || !name.starts_with(stem) || !name.ends_with(suffix)) continue;
    // What a save makes: a regular file of this user's, mode 0600. Anything else is not ours.
    struct stat status;
    if (fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
        status.st_uid == geteuid() && (status.st_mode & 07777) == 0600)
      unlinkat(dirfd(listing), entry->d_name, 0);
  }
  closedir(listing);
}

void replacefile(const std::string& path, std::span<const std::string_view> pieces) {
  const SignalsHeld held;
  std::string temporary = temporarypattern(path);
  // Only the owner of a writable file replaces it: a rename would put a file of ours,
  // writable, in place of one that was read-only or someone else's.
  struct stat there;
  if (lstat(path.c_str(), &there) == 0) {
    if (there.st_uid != geteuid()) throw BusFileError("cannot replace " + shownpath(path) + ": it belongs to another user");
    if ((there.st_mode & S_IWUSR) == 0) throw BusFileError("cannot replace " + shownpath(path) + ": it is read-only");
  }
  // mkostemps opens with O_EXCL: a name planted in the way is never followed.
  const int fd = mkostemps(temporary.data(), static_cast<int>(temporarysuffix), O_CLOEXEC);
  if (fd < 0) throw BusFileError(errnotext("cannot create a file in", folderof(path).string(), errno));
  bool ok = fchmod(fd, 0600) == 0 && writeall(fd, pieces) && fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    // Named by the bus file, not the temporary: the same failure reads the same every time.
    const std::string message = ok ? errnotext("cannot replace", path, errno) : errnotext("cannot write", path, error);
    unlink(temporary.c_str());
    throw BusFileError(message);
  }
}

void syncfolder(const std::string& path) {
  const fs::path folder = folderof(path);
  const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || fsync(fd.get()) != 0) throw BusFileError(errnotext("cannot sync the folder", folder.string(), errno));
}

}  // namespace sim
