// SPDX-License-Identifier: MIT
#include "traffic.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "table/busform.h"
#include "trace/porttrace.h"
#include "trace/writer.h"
#include "zebd/client.h"
#include "zebd/remoteport.h"
#include "zebd/socketpath.h"

namespace web {

namespace {

// The given form comes first, then ZEB_BUS, then "sim"; a ZEB_BUS set to nothing counts as unset.
std::string formtext(const std::string& form) {
  if (!form.empty()) return form;
  const char* value = std::getenv("ZEB_BUS");
  return value == nullptr || value[0] == '\0' ? "sim" : value;
}

bool hexbyte(const std::string& word) {
  return word.size() == 2 && std::isxdigit(static_cast<unsigned char>(word[0])) &&
         std::isxdigit(static_cast<unsigned char>(word[1]));
}

// "> 0F 60 00 < 1F": each byte with the way it went, a direction holding until the next.
nlohmann::json bytes(const std::string& text) {
  nlohmann::json list = nlohmann::json::array();
  std::istringstream words(text);
  std::string word;
  // Text that starts without a mark counts as going ">".
  std::string direction = ">";
  while (words >> word) {
    if (word == ">" || word == "<") direction = word;
    else if (hexbyte(word) || word == "**" || word == "??") list.push_back({{"dir", direction}, {"hex", word}});
  }
  return list;
}

}  // namespace

// Leaves one of three states: `socket_` set for a served bus, `local_` set for the program's own,
// or neither, with the reason in `whynot_`. Lacking a terminal is therefore not fatal: canrecord()
// turns false and the program can go on without traffic.
Recorder::Recorder(const std::string& form) {
  const std::string text = formtext(form);
  const table::BusForm parsed = table::parsebusform(std::string_view(text), "sim, simhost, parport, rawio, serial, zebd");
  if (parsed.kind == table::BusForm::Kind::invalid) throw std::invalid_argument(parsed.error);
  if (parsed.kind == table::BusForm::Kind::zebd) {
    socket_ = parsed.path.empty() ? zebd::clientsocketpath() : parsed.path;
  } else {
    try {
      local_ = std::make_unique<LocalTrace>();
    } catch (const std::runtime_error& error) {
      whynot_ = std::string("the traffic cannot be recorded: ") + error.what();
    }
  }
}

LocalTrace::LocalTrace() {
  char name[256] = {};
  // Both sides stay open for the object's life. With `slave_` held here, the master does not
  // report a hangup each time a tracer closes the terminal.
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
    throw std::runtime_error(std::string("no terminal to trace into: ") + std::strerror(errno));
  // Lines as written: no echo, no carriage returns added.
  termios mode{};
  tcgetattr(slave_, &mode);
  cfmakeraw(&mode);
  tcsetattr(slave_, TCSANOW, &mode);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  if (pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
  path_ = name;
  // Started last, because read() uses `master_` and `stop_` at once.
  reader_ = std::thread([this] { read(); });
}

LocalTrace::~LocalTrace() {
  const char byte = 1;
  // The byte wakes the reader out of its endless poll. The descriptors are closed only after the
  // join, so the thread cannot poll a number that is closed or already reused.
  [[maybe_unused]] const ssize_t written = write(stop_[1], &byte, 1);
  reader_.join();
  for (const int fd : {master_, slave_, stop_[0], stop_[1]}) close(fd);
}

// The reader thread's loop. It empties the terminal whether or not an operation is recorded, since
// a full terminal would block the tracer's writes.
void LocalTrace::read() {
  char buffer[8192];
  for (;;) {
    pollfd waits[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waits[1].revents != 0) return;
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) continue;
    std::lock_guard lock(mutex_);
    // A read may end in the middle of a line: after "ab\ncd", "ab" is a finished line and "cd"
    // waits in `partial_` for the rest.
    partial_.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
      // Outside a recording lines are counted and dropped, so memory does not grow with the
      // watcher's traffic.
      if (recording_) kept_.push_back(partial_.substr(start, end - start));
      ++count_;
    }
    partial_.erase(0, start);
    grew_.notify_all();
  }
}

std::uint64_t LocalTrace::drained() {
  // FIONREAD tells how many bytes the reader has yet to take. The wait gives up after 200 rounds
  // of 1 ms, so steady traffic cannot hold the caller for good.
  for (int i = 0; i < 200; ++i) {
    int waiting = 0;
    if (ioctl(master_, FIONREAD, &waiting) == 0 && waiting == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::lock_guard lock(mutex_);
  return count_;
}

void LocalTrace::run(zebkit::Bus& bus, int port, const std::function<void()>& operation, std::vector<std::string>& lines) {
  // Held until the lines are collected, because `kept_` and `recording_` serve one recording at a
  // time.
  std::lock_guard one(running_);
  const auto collect = [&] {
    // The session's close may wait in the tracer's repeat filter for the line after it.
    const std::string heading = "port " + zebkit::portaddress(port);
    std::unique_lock lock(mutex_);
    // Looks for a close after the operation's heading; a close before it belongs to another port's
    // session. wait_for calls this with `mutex_` held.
    const auto closed = [&] {
      bool started = false;
      for (const std::string& line : kept_) {
        started = started || line.starts_with(heading);
        if (started && line.starts_with("adapter close")) return true;
      }
      return false;
    };
    // Waits half a second at most; without a close by then, the lines that have come are given.
    grew_.wait_for(lock, std::chrono::milliseconds(500), closed);
    recording_ = false;
    bool started = false;
    for (const std::string& line : kept_) {
      // From the operation's port heading on: a session held on another port comes before it.
      started = started || line.starts_with(heading);
      if (!started) continue;
      lines.push_back(line);
      // Ends at the first close, so what the watcher traces afterwards stays out.
      if (line.starts_with("adapter close")) break;
    }
    kept_.clear();
  };
  try {
    {
      // The watcher is held off by a session on another port; what it wrote before is read
      // and left out, and then recording starts.
      zebkit::Session holdoff = bus.session(port == zebkit::firstport ? zebkit::firstport + 1 : zebkit::firstport);
      drained();
      {
        // The lock is dropped before the operation runs, because the reader needs it to keep the
        // lines.
        std::lock_guard lock(mutex_);
        kept_.clear();
        recording_ = true;
      }
      operation();
    }
  } catch (...) {
    // Collects on failure too, so the caller has the traffic that led to the error. On both paths
    // the block above has ended and released the held-off session first.
    collect();
    throw;
  }
  collect();
}

std::optional<std::string> Recorder::probe() const {
  if (!socket_) return std::nullopt;
  try {
    // The connection is dropped at once; making it within two seconds is the whole test.
    zebd::Client::connect(*socket_, std::chrono::seconds(2));
  } catch (const zebd::ClientError& error) {
    return "zebd on " + *socket_ + ": " + error.what();
  }
  return std::nullopt;
}

// Needs a served bus: `socket_` is dereferenced without a check, so a local bus goes through
// runlocal() instead.
void Recorder::run(int port, const std::function<void(zebkit::Bus&)>& operation, std::vector<std::string>& lines) const {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  if (out == nullptr) throw zebkit::Error(zebkit::ErrorKind::busunavailable, "cannot record the traffic: out of memory");
  const auto collect = [&] {
    // open_memstream settles `buffer` and `size` only on a flush or close, so the stream is closed
    // before they are read. The buffer is malloc's, hence std::free.
    std::fclose(out);
    std::istringstream text(std::string(buffer, size));
    std::free(buffer);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
  };
  try {
    std::vector<std::unique_ptr<buslink::Port>> ports;
    try {
      ports = zebd::clientports(*socket_);
    } catch (const std::exception& error) {
      throw zebkit::Error(zebkit::ErrorKind::busunavailable, error.what());
    }
    // Ports count from 1, so port 1 is index 0. Port 0 wraps to a huge index and fails the range
    // check below; the operation then runs untraced.
    const auto index = static_cast<std::size_t>(port - 1);
    if (index < ports.size() && ports[index]) {
      const std::string where = "port " + zebkit::portaddress(port) + " of zebd on " + *socket_;
      ports[index] = std::make_unique<trace::PortTracer>(std::move(ports[index]),
                                                            std::make_unique<trace::TraceWriter>(out), "zeb-web", where);
    }
    {
      // The bus owns the ports and with them the tracer, which writes to `out`. The block destroys
      // them before collect() closes that stream.
      zebkit::Bus bus(std::move(ports));
      operation(bus);
    }
  } catch (...) {
    collect();
    throw;
  }
  collect();
}

nlohmann::json records(const std::vector<std::string>& lines) {
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& line : lines) {
    std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) continue;
    const std::string text = line.substr(indent);
    nlohmann::json record = {{"text", text}};
    const auto colon = text.find(": ");
    // Matches two hex digits, "h" and a space, as in "33h read". It also means that a ": " found
    // in such a line is at 4 or later, so `colon - 4` below cannot go negative.
    const bool coded = text.size() > 4 && hexbyte(text.substr(0, 2)) && text[2] == 'h' && text[3] == ' ';
    if (indent == 0 && text.starts_with("reset")) {
      record["kind"] = "reset";
      // "no presence" contains "presence", so it has to be ruled out first; a reset line with
      // neither gives false.
      record["presence"] = text.find("no presence") == std::string::npos && text.find("presence") != std::string::npos;
    } else if (indent == 0 && text.starts_with("speed")) {
      record["kind"] = "speed";
    } else if (indent == 0 && (text.starts_with("adapter") || text.starts_with("master"))) {
      record["kind"] = "adapter";
    } else if (indent == 0 && text.starts_with("port ")) {
      record["kind"] = "port";
    } else if (indent == 0 && (text.starts_with("totals") || text.starts_with("simulated bus") || text.starts_with("bus trace"))) {
      record["kind"] = "totals";
    } else if (coded && indent <= 2) {
      // Indent tells the coded lines apart: up to two spaces is a ROM line, deeper with a ": " is
      // a command. For "33h read: 0F" the colon is at 8, so the name is the 4 characters from 4
      // and the rest starts at 10.
      record["kind"] = "rom";
      record["code"] = text.substr(0, 2);
      record["name"] = text.substr(4, colon == std::string::npos ? std::string::npos : colon - 4);
      record["detail"] = colon == std::string::npos ? "" : text.substr(colon + 2);
    } else if (coded && colon != std::string::npos) {
      record["kind"] = "command";
      record["code"] = text.substr(0, 2);
      record["name"] = text.substr(4, colon - 4);
      record["bytes"] = bytes(text.substr(colon + 2));
    } else if (text.starts_with("> ") || text.starts_with("< ")) {
      record["kind"] = "data";
      record["bytes"] = bytes(text);
    } else {
      // Whatever matched nothing above, such as an indented "reset" or a deeper coded line without
      // ": ", keeps just its text.
      record["kind"] = "note";
    }
    list.push_back(record);
  }
  return list;
}

}  // namespace web
