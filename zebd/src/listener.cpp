// SPDX-License-Identifier: MIT
#include "listener.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zebd {

namespace {

// The first descriptor systemd passes.
constexpr int firstpassed = 3;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

std::string because() { return std::strerror(errno); }

sockaddr_un address(const std::string& path) {
  sockaddr_un unix{};
  unix.sun_family = AF_UNIX;
  if (path.empty()) fail("the socket path is empty");
  if (path.size() >= sizeof unix.sun_path)
    fail("socket path " + path + " is longer than " + std::to_string(sizeof unix.sun_path - 1) + " bytes");
  std::memcpy(unix.sun_path, path.data(), path.size());
  return unix;
}

// Whether a server answers on the socket at `path`.
bool answers(const sockaddr_un& unix) {
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool connected = connect(probe, reinterpret_cast<const sockaddr*>(&unix), sizeof unix) == 0;
  close(probe);
  return connected;
}

}  // namespace

std::optional<Listener> activatedsocket() {
  const char* pid = std::getenv("LISTEN_PID");
  const char* fds = std::getenv("LISTEN_FDS");
  if (pid == nullptr || fds == nullptr || std::atol(pid) != static_cast<long>(getpid())) return std::nullopt;
  const long count = std::atol(fds);
  // Children must not take the descriptors for theirs.
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDS");
  unsetenv("LISTEN_FDNAMES");
  if (count != 1) fail("systemd passed " + std::to_string(count) + " sockets; zebd listens on one");
  int type = 0, listening = 0;
  socklen_t length = sizeof type;
  sockaddr_un unix{};
  socklen_t addresslength = sizeof unix;
  if (getsockopt(firstpassed, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM ||
      getsockopt(firstpassed, SOL_SOCKET, SO_ACCEPTCONN, &listening, &(length = sizeof listening)) != 0 || !listening ||
      getsockname(firstpassed, reinterpret_cast<sockaddr*>(&unix), &addresslength) != 0 || unix.sun_family != AF_UNIX)
    fail("the socket systemd passed is not a listening Unix stream socket");
  fcntl(firstpassed, F_SETFD, FD_CLOEXEC);
  return Listener{firstpassed, unix.sun_path, false};
}

Listener bindsocket(const std::string& path, const std::string& group) {
  const sockaddr_un unix = address(path);
  gid_t gid = static_cast<gid_t>(-1);
  if (!group.empty()) {
    const struct group* entry = getgrnam(group.c_str());
    if (entry == nullptr) fail("no group " + group);
    gid = entry->gr_gid;
  }

  const std::string::size_type slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), group.empty() ? 0700 : 0750) == 0) {
      if (!group.empty() && chown(folder.c_str(), static_cast<uid_t>(-1), gid) != 0)
        fail("cannot give folder " + folder + " to group " + group + ": " + because());
    } else if (errno != EEXIST) {
      fail("cannot make folder " + folder + " for the socket: " + because());
    }
  }

  struct stat found {};
  if (lstat(path.c_str(), &found) == 0) {
    if (!S_ISSOCK(found.st_mode)) fail(path + " exists and is not a socket; not replaced");
    if (answers(unix)) fail("another server is listening on " + path);
    // Left by a server that was killed: nobody listens on it any more.
    if (unlink(path.c_str()) != 0) fail("cannot remove the stale socket " + path + ": " + because());
  } else if (errno != ENOENT) {
    fail("cannot look at " + path + ": " + because());
  }

  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("cannot make a socket: " + because());
  // Made with no access for others from the start, so there is no moment to connect in.
  const mode_t previous = umask(0177);
  const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&unix), sizeof unix);
  const int saved = errno;
  umask(previous);
  if (bound != 0) {
    close(fd);
    errno = saved;
    fail("cannot listen on " + path + ": " + because());
  }
  if (!group.empty() && (chown(path.c_str(), static_cast<uid_t>(-1), gid) != 0 || chmod(path.c_str(), 0660) != 0)) {
    const std::string why = because();
    close(fd);
    unlink(path.c_str());
    fail("cannot give socket " + path + " to group " + group + ": " + why);
  }
  if (listen(fd, SOMAXCONN) != 0) {
    const std::string why = because();
    close(fd);
    unlink(path.c_str());
    fail("cannot listen on " + path + ": " + why);
  }
  return Listener{fd, path, true};
}

void removesocket(const Listener& listener) {
  if (!listener.made) return;
  struct stat found {};
  // A server started since ours stopped listening answers on the path: it is theirs now.
  if (lstat(listener.path.c_str(), &found) != 0 || !S_ISSOCK(found.st_mode)) return;
  if (!answers(address(listener.path))) unlink(listener.path.c_str());
}

}  // namespace zebd
