// SPDX-License-Identifier: MIT
#include <cstdio>

#include "buttons/memory.h"
#include "state.h"

namespace zebkit::detail {

Handle::Handle(Session& session, const Rom& rom, bool (*family)(std::uint8_t), std::string_view wanted)
    : session(session), rom(rom) {
  if (!family(rom.family()))
    throw Error(ErrorKind::wrongfamily,
                "button " + rom.text() + " is a " + rom.familyname() + ", not a " + std::string(wanted));
  if (!session.adapter())
    throw Error(ErrorKind::noadapter, "port " + std::to_string(session.port()) + " (" +
                                          portaddress(session.port()) + "): no KT8030 adapter answers");
}

Operation::Operation(Handle& handle, std::string what) : handle_(handle), what_(std::move(what)) {
  if (!seek(handle_.session, handle_.rom)) fail(ErrorKind::notfound, "the button does not answer");
}

void Operation::fail(ErrorKind kind, const std::string& detail) const {
  const int port = handle_.session.port();
  throw Error(kind, what_ + " on button " + handle_.rom.text() + ", port " + std::to_string(port) + " (" +
                        portaddress(port) + "): " + detail);
}

void Operation::answered(buslink::Truth selected, std::string_view step) const {
  if (!selected) fail(ErrorKind::stoppedanswering, "stopped answering at " + std::string(step));
}

void Operation::stillthere(std::string_view step) const { answered(buslink::selectdevice(), step); }

void writethroughscratch(const Operation& operation, std::uint16_t address, const Page& data) {
  const buttons::TargetAddress target = buttons::targetaddress(address);
  operation.answered(buttons::writescratch(target, data), "write scratchpad");
  Page scratch{};
  operation.answered(buttons::readscratch(scratch), "read scratchpad");
  const buttons::AuthBytes auth = buttons::authbytes;
  // Copying a scratchpad that took the bytes wrongly would put them into memory.
  if (auth[0] != target.ta1 || auth[1] != target.ta2 ||
      (auth[2] & (buttons::endingoffsetmask | buttons::partialbit)) != buttons::endingoffsetmask) {
    char detail[120];
    std::snprintf(detail, sizeof detail,
                  "the scratchpad reports TA1 %2.2Xh TA2 %2.2Xh E/S %2.2Xh, not %2.2Xh %2.2Xh and 32 bytes; nothing copied",
                  auth[0], auth[1], auth[2], target.ta1, target.ta2);
    operation.fail(ErrorKind::readbackdiffers, detail);
  }
  comparepage(operation, data, scratch, "the scratchpad (nothing copied)");
  operation.answered(buttons::copyscratch(auth), "copy scratchpad");
}

void comparepage(const Operation& operation, const Page& wrote, const Page& read, std::string_view what) {
  for (std::size_t i = 0; i < wrote.size(); ++i) {
    if (wrote[i] == read[i]) continue;
    char detail[80];
    std::snprintf(detail, sizeof detail, " differs at byte %zu: wrote %2.2Xh, read %2.2Xh", i, wrote[i], read[i]);
    operation.fail(ErrorKind::readbackdiffers, std::string(what) + detail);
  }
}

}  // namespace zebkit::detail
