// SPDX-License-Identifier: MIT
// The bus file on disk: read only when it is a regular file of sane size and depth,
// locked for a whole run, replaced atomically.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vocabulary/text.h"

namespace sim {

// What a bus file may hold, checked before the document is built: its size on disk and
// pretty-printed (deep unknown fields grow with their indentation), and its nesting depth.
inline constexpr std::size_t busfilemaxbytes = std::size_t{16} << 20;
inline constexpr int busfilemaxdepth = 64;

// Makes sure descriptors 0, 1 and 2 are open, on /dev/null where they were closed, so that
// no file opened later takes the place of standard input or output. False when /dev/null
// could not be opened in the place of a closed one.
bool openstandarddescriptors();

// The path as messages show it.
using vocabulary::shownpath;

// Whether a bus file is at `path`. Throws BusFileError naming what is there when that is
// not a regular file: a folder, a FIFO, a device, a symbolic link.
bool busfileexists(const std::string& path);

// Reads and parses the bus file at `path`, nothing when there is none. Throws BusFileError
// with a message naming the file: not a regular file, unreadable, beyond the limits, not JSON.
std::optional<nlohmann::json> readbusfile(const std::string& path);

// The lock file beside the bus file at `path`: PATH.lock, or where that name would pass the
// folder's file-name limit, a cut name told apart by a hash of the whole.
std::string lockpath(const std::string& path);
// The folder beside the bus file where programs waiting for its lock queue up.
std::string waitpath(const std::string& path);

// The exclusive lock a program holds on a bus file for its whole run: the lock file beside
// it, never followed through a symbolic link. Released when the object goes.
class BusLock {
 public:
  // Without a wait, a lock that another program holds (or that programs wait for) is refused
  // at once. With one, the program queues up and is served in turn, for at most `wait`.
  // Throws BusFileError, naming a lock that another program holds.
  explicit BusLock(const std::string& buspath, std::chrono::milliseconds wait = {});
  ~BusLock();
  BusLock(BusLock&& other) noexcept;
  BusLock& operator=(BusLock&& other) noexcept;
  BusLock(const BusLock&) = delete;
  BusLock& operator=(const BusLock&) = delete;

  // False once the lock file at the path is no longer the one locked (removed or replaced):
  // another program may have taken the bus meanwhile.
  bool held() const;
  // For a bus file that was refused: removes the lock file again if this lock made it.
  void discard();

 private:
  int fd_ = -1;
  std::string buspath_;
  bool created_ = false;
};

// The name pattern (XXXXXX for mkstemps) of the temporaries that saves of `path` write
// beside it: a dot file that fits the folder's file-name limit however long the name is.
std::string temporarypattern(const std::string& path);
inline constexpr std::size_t temporarysuffix = 5;  // ".save" after the random part
// Removes what saves of `path` left behind when a program was killed in the middle of
// one: files of that pattern, owned by this user, mode 0600, and nothing else. Only under
// the bus file's lock: then no save of it is running.
void removestaletemporaries(const std::string& path);

// Replaces the file at `path` by the pieces joined: written to a new temporary in the same
// folder, fsynced, renamed over it; mode 0600. A file there that is read-only or belongs to
// another user is not replaced. The signals that end a program wait until it is done.
// Throws BusFileError.
void replacefile(const std::string& path, std::span<const std::string_view> pieces);
// Makes the last rename in the folder of `path` durable. Throws BusFileError.
void syncfolder(const std::string& path);

}  // namespace sim
