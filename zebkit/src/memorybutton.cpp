// SPDX-License-Identifier: MIT
#include <algorithm>

#include "buttons/memory.h"
#include "state.h"

namespace zebkit {

namespace {

// Reads and writes single pages of a 64-kbit memory button. Both calls check the page number
// first, then the session, and then go one of two ways: a server that runs the operation whole
// gets one JSON request, otherwise the bytes go over the bus through detail::readrange or
// buttons::writepage. On either way overdrive_ is set from the outcome, so it tells the speed of
// the last operation that succeeded.
constexpr int pages = 256;

int checkedpage(int page) {
  if (page < 0 || page >= pages)
    throw Error(ErrorKind::badargument, "page " + std::to_string(page) + ": a 64-kbit memory has pages 0 to 255");
  return page;
}

}  // namespace

MemoryButton::MemoryButton(Session& session, const Rom& rom)
    : button_(session, rom, [](std::uint8_t family) { return family == familymemory64k; }, "64-kbit memory") {}

std::size_t MemoryButton::size() const { return pages * buttons::pagesize; }

Page MemoryButton::readpage(int page) {
  // The check has to come before the cast to 16 bits. With 32-byte pages, page 255 gives 8160
  // (1FE0h), but an unchecked page 2048 would give 65536 and be cut to address 0.
  const auto address = static_cast<std::uint16_t>(checkedpage(page) * buttons::pagesize);
  Page data{};
  button_.session->check();
  if (buslink::ServedBus* served = button_.session->serving("read")) {
    nlohmann::json request = detail::servedrequest(button_, "read");
    request["page"] = page;
    const nlohmann::json reply = detail::runserved(*served, std::move(request));
    const std::vector<std::uint8_t> bytes = detail::servedbytes(reply, "data", data.size());
    std::copy(bytes.begin(), bytes.end(), data.begin());
    // Set only once servedbytes has accepted the data, so a bad reply leaves the old value. A
    // reply without the field counts as normal speed.
    overdrive_ = reply.value("overdrive", false);
    return data;
  }
  overdrive_ = detail::readrange(button_, "page " + std::to_string(page) + " read", address, data, {});
  return data;
}

void MemoryButton::writepage(int page, std::span<const std::uint8_t, 32> data) {
  const auto address = static_cast<std::uint16_t>(checkedpage(page) * buttons::pagesize);
  Page wrote{};
  std::copy(data.begin(), data.end(), wrote.begin());
  button_.session->check();
  if (buslink::ServedBus* served = button_.session->serving("write")) {
    nlohmann::json request = detail::servedrequest(button_, "write");
    request["page"] = page;
    request["data"] = detail::servedhex(wrote);
    overdrive_ = detail::runserved(*served, std::move(request)).value("overdrive", false);
    return;
  }
  overdrive_ = detail::atbestspeed(button_, "page " + std::to_string(page) + " write", [&](detail::Operation& operation) {
    const buttons::TargetAddress target = buttons::targetaddress(address);
    // There is no test for success here: failedwrite is handed the result of every write and
    // decides from it whether to throw.
    operation.failedwrite(buttons::writepage(operation.button(), target, wrote), target, wrote);
  });
}

}  // namespace zebkit
