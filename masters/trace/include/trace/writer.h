// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boundary/opened.h"

namespace trace {

// A file the backend keeps, which a trace must never overwrite.
struct KeptFile {
  std::string path;
  std::string what;  // "the bus file", for the error
};

// Where trace lines go, a line at a time, so the file is whole up to the last line however
// the program ends.
class TraceWriter {
 public:
  // Lines go to `out`, which stays the caller's.
  explicit TraceWriter(std::FILE* out) : out_(out) {}
  // Whether `path` can take a trace (what is there is a regular file or a terminal, or
  // nothing yet), checked before the bus is opened, so that nothing is locked meanwhile.
  static buslink::Opened<void> canopen(const std::string& path);
  // Opens and empties the file at `path`: never through a symbolic link, never one of `kept`,
  // and private (0600) before the first byte. Refused as canopen refuses, and for a name of
  // a kept file or a file that cannot be opened, made private or emptied.
  // A failure to close it at the end is told to `tell` (one line, no newline), if given.
  static buslink::Opened<std::unique_ptr<TraceWriter>> open(const std::string& path, const std::vector<KeptFile>& kept,
                                                            std::function<void(const std::string&)> tell = {});
  ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  void line(const std::string& text);
  // While held, lines wait in memory: writing the file inside a masked stretch would
  // hold up the poll for the adapter's answer on a real port.
  void hold(bool held);

 private:
  bool held_ = false;
  std::string pending_;
  std::FILE* out_;
  bool owned_ = false;
  std::string path_;
  std::function<void(const std::string&)> tell_;
};

}  // namespace trace
