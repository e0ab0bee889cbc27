// SPDX-License-Identifier: MIT
#include "token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "settings.h"
#include "tools/service.h"

namespace web {

std::string newtoken() {
  unsigned char bytes[32];
  std::size_t got = 0;
  // getrandom may give fewer bytes than asked for or be interrupted by a signal, so the loop goes
  // on from `got` until all 32 are filled.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw SettingsError(std::string("cannot make a token: ") + std::strerror(errno));
    got += static_cast<std::size_t>(n);
  }
  std::string text;
  for (const unsigned char byte : bytes) {
    char digits[3];
    // The zero padding gives two digits for each byte, 0x0A as "0a", which keeps the length at 64;
    // the third place in `digits` holds the terminating null.
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

void writetoken(const std::string& path, const std::string& token) {
  const std::string temporary = path + ".new";
  const auto fail = [&](const std::string& what) {
    throw SettingsError("token file " + path + ": " + what + ": " + std::strerror(errno));
  };
  // A file left by an interrupted run would make the O_EXCL below fail.
  unlink(temporary.c_str());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot create " + temporary);
  const std::string line = token + "\n";
  // The umask may have taken bits from the mode given to open, so fchmod sets it exactly. A short
  // write counts as a failure, and fsync comes before the rename so that the final name is not
  // given to data still unwritten.
  const bool written = fchmod(fd, 0600) == 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                       fsync(fd) == 0;
  const int saved = errno;
  close(fd);
  // fail() reads errno, which close may have changed.
  errno = saved;
  if (!written) {
    unlink(temporary.c_str());
    fail("cannot write it");
  }
  // The rename replaces the old file in one step: a reader finds the old token or the new one,
  // never a part.
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const int renamed = errno;
    unlink(temporary.c_str());
    errno = renamed;
    fail("cannot put it in place");
  }
}

std::string readtoken(const std::string& path) {
  auto lines = tools::readsecrets(path, "credentials file");
  if (!lines) throw SettingsError(lines.reason());
  std::string token = lines->empty() ? std::string() : lines->front();
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.pop_back();
  // Measured after trailing blanks are dropped; an empty file ends here too.
  if (token.size() < 16) throw SettingsError("credentials file " + path + ": the token on line 1 must be 16 characters or more");
  // The cast keeps bytes from 0x80 up from counting as negative, so they pass.
  for (const char c : token)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
      throw SettingsError("credentials file " + path + ": the token may not hold spaces or control characters");
  return token;
}

bool sametoken(const std::string& given, const std::string& token) {
  // An empty token matches nothing, not even an empty `given`; it would also make the modulo below
  // divide by zero.
  if (token.empty()) return false;
  unsigned char differ = given.size() == token.size() ? 0 : 1;
  // Runs over all of `given` without stopping at a difference. The modulo keeps the index inside
  // `token` when `given` is longer; the size check above has already marked that case as
  // different.
  for (std::size_t i = 0; i < given.size(); ++i)
    differ |= static_cast<unsigned char>(given[i] ^ token[i % token.size()]);
  return differ == 0;
}

}  // namespace web
