// SPDX-License-Identifier: MIT
// Any input as one line a client sent the bus server. The parser may refuse it, but a
// request it takes must be within the limits the bus code counts on, and every reply it
// makes must be JSON that a client can read back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zebd/protocol.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto parsed = zebd::parserequest(line);
  nlohmann::json reply;
  if (const auto* refusal = std::get_if<zebd::Refusal>(&parsed)) {
    check(!refusal->message.empty());
    reply = zebd::errorreply(refusal->id, refusal->error, refusal->message);
  } else {
    const zebd::Request& request = std::get<zebd::Request>(parsed);
    check(request.port >= 0 && request.port <= 3);
    check(request.page >= 0 && request.count >= 1 && request.page + request.count <= zebd::mostpages);
    check(request.subkey >= 0 && request.subkey <= 2);
    check(request.ms >= 0 && request.ms <= zebd::longestleasems);
    check(request.data.empty() || request.data.size() == 32 || request.data.size() == 48);
    check(request.value >= 0 && request.value <= 255);
    reply = zebd::okreply(request.id);
  }
  // The server sends invalid UTF-8 from a client's id replaced, so the line stays JSON.
  const std::string text = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  check(!nlohmann::json::parse(text, nullptr, false).is_discarded());
  return 0;
}
