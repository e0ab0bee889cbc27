// SPDX-License-Identifier: MIT
// The bus traffic of an operation made from a page: the tracer's decoded lines, recorded on a
// connection of the operation's own, and the same lines as records for the timing diagram.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zebkit/zebkit.h"

namespace web {

class Recorder {
 public:
  // `form` as ZEB_BUS takes it (empty: ZEB_BUS's own); std::invalid_argument for a form that
  // names no bus, with the reason.
  explicit Recorder(const std::string& form);
  // Whether operations can be recorded: on a bus a zebd serves, where each operation can have a
  // connection of its own. A local bus has one owner, the program's bus, which would need
  // tracing all the time (the watcher's surveys too) to catch one operation.
  bool canrecord() const { return socket_.has_value(); }
  const std::string& whynot() const { return whynot_; }
  // On a served bus, why the server does not answer now; nothing while it does, or on a
  // local bus. A port of a server gone only looks like a port without an adapter.
  std::optional<std::string> probe() const;
  // Runs `operation` on a bus of its own whose `port` is traced; the trace lines, the
  // session's opening and closing included. What `operation` throws passes, and the lines
  // so far are in `lines` then too.
  void run(int port, const std::function<void(zebkit::Bus&)>& operation, std::vector<std::string>& lines) const;

 private:
  std::optional<std::string> socket_;
  std::string whynot_;
};

// The trace lines as records: {"kind": "reset"|"rom"|"command"|"data"|"speed"|"adapter"|"port"|
// "note"|"totals", ...}, each with the line's text, bytes as {"dir": ">"|"<", "hex"} lists.
nlohmann::json records(const std::vector<std::string>& lines);

}  // namespace web
