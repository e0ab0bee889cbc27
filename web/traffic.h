// SPDX-License-Identifier: MIT
// The bus traffic of an operation made from a page: the tracer's decoded lines, recorded on a
// connection of the operation's own, and the same lines as records for the timing diagram.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zebkit/zebkit.h"

namespace web {

// The trace of the program's own bus, for a bus of its own (a bus file, a parallel port): the
// tracer writes to a terminal, which is all it takes besides a file, and what comes out of the
// terminal's other side is kept only while an operation is recorded. A file would grow with
// every survey of the watcher.
class LocalTrace {
 public:
  // Throws std::runtime_error when no terminal can be had.
  LocalTrace();
  ~LocalTrace();
  LocalTrace(const LocalTrace&) = delete;
  LocalTrace& operator=(const LocalTrace&) = delete;
  // The terminal to give Bus::open as the trace file.
  const std::string& path() const { return path_; }
  // Runs `operation` on `bus`, which is traced into path(), and gives its lines: from its
  // port's heading to its session's close.
  void run(zebkit::Bus& bus, int port, const std::function<void()>& operation, std::vector<std::string>& lines);

 private:
  void read();
  // Waits until every line written so far has been read; the number of lines read then.
  std::uint64_t drained();

  int master_ = -1;
  int slave_ = -1;
  int stop_[2] = {-1, -1};
  std::string path_;
  std::mutex mutex_;
  std::condition_variable grew_;
  std::deque<std::string> kept_;  // the lines from `first_` on, while recording
  std::uint64_t first_ = 0;
  std::uint64_t count_ = 0;
  std::string partial_;
  bool recording_ = false;
  std::mutex running_;  // one operation recorded at a time
  std::thread reader_;
};

class Recorder {
 public:
  // `form` as ZEB_BUS takes it (empty: ZEB_BUS's own); std::invalid_argument for a form that
  // names no bus, with the reason.
  explicit Recorder(const std::string& form);
  // Whether operations can be recorded: on a bus a zebd serves each has a connection of its
  // own; on a bus of the program's own, the bus is traced through a LocalTrace.
  bool canrecord() const { return socket_.has_value() || local_ != nullptr; }
  const std::string& whynot() const { return whynot_; }
  // The trace file the program's bus is to be opened with; empty for none.
  std::string tracepath() const { return local_ ? local_->path() : std::string(); }
  // On the program's own bus: runs `operation` there and gives its trace lines.
  bool local() const { return local_ != nullptr; }
  void runlocal(zebkit::Bus& bus, int port, const std::function<void()>& operation, std::vector<std::string>& lines) const {
    local_->run(bus, port, operation, lines);
  }
  // On a served bus, why the server does not answer now; nothing while it does, or on a
  // local bus. A port of a server gone only looks like a port without an adapter.
  std::optional<std::string> probe() const;
  // Runs `operation` on a bus of its own whose `port` is traced; the trace lines, the
  // session's opening and closing included. What `operation` throws passes, and the lines
  // so far are in `lines` then too.
  void run(int port, const std::function<void(zebkit::Bus&)>& operation, std::vector<std::string>& lines) const;

 private:
  std::optional<std::string> socket_;
  std::unique_ptr<LocalTrace> local_;
  std::string whynot_;
};

// The trace lines as records: {"kind": "reset"|"rom"|"command"|"data"|"speed"|"adapter"|"port"|
// "note"|"totals", ...}, each with the line's text, bytes as {"dir": ">"|"<", "hex"} lists.
nlohmann::json records(const std::vector<std::string>& lines);

}  // namespace web
