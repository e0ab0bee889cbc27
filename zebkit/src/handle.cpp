// SPDX-License-Identifier: MIT
#include <cstdio>

#include "buttons/memory.h"
#include "state.h"

namespace zebkit::detail {

// The family is checked first because it needs only the ROM number, so a wrong button is reported
// as such even on an ended session. In the body the parameter hides the member, which is why the
// member is written as this->session.
Handle::Handle(Session& session, const Rom& rom, bool (*family)(std::uint8_t), std::string_view wanted)
    : session(session.state_), rom(rom) {
  if (!family(rom.family()))
    throw Error(ErrorKind::wrongfamily,
                "button " + rom.text() + " is a " + rom.familyname() + ", not a " + std::string(wanted));
  // Must precede check(), which is called through this pointer.
  if (!this->session) throw Error(ErrorKind::ended, "the session was moved from");
  this->session->check();
  if (!session.adapter())
    throw Error(ErrorKind::noadapter, "port " + std::to_string(session.port()) + " (" +
                                          portaddress(session.port()) + "): no KT8030 adapter answers");
}

Operation::Operation(Handle& handle, std::string what) : Operation(handle, std::move(what), std::nullopt) {}

// Either throws or leaves selected_ filled, and the other methods dereference it without testing.
// A selection passed in is used as it is, with no change of speed.
Operation::Operation(Handle& handle, std::string what, std::optional<buslink::Selected> selected)
    : handle_(handle), what_(std::move(what)), selected_(std::move(selected)) {
  SessionState& session = *handle_.session;
  if (session.ended || session.bus->closed)
    throw Error(ErrorKind::ended, what_ + " on button " + handle_.rom.text() + ", port " +
                                      std::to_string(session.number) + " (" + portaddress(session.number) +
                                      "): its session has ended");
  if (!selected_) {
    // The commands that come without a selection of their own run at normal speed.
    session.normalspeed();
    // An empty result can mean a silent button or a failed master; session.selectstatus tells
    // which, and the two tests below report them differently.
    selected_ = detail::select(session, handle_.rom);
  }
  // A select the master itself failed (a garbled echo) says nothing about the button.
  if (!selected_ && session.selectstatus == buslink::Status::fault) masterfailed("the select", session.selectstatus);
  if (!selected_) fail(ErrorKind::notfound, "the button does not answer");
}

// Starts each message with the operation, button and port, as in "clock read on button ..., port 1
// (...): ", so callers add only what went wrong.
std::string Operation::prefix() const {
  const int port = handle_.session->number;
  return what_ + " on button " + handle_.rom.text() + ", port " + std::to_string(port) + " (" + portaddress(port) + "): ";
}

// Never returns. For a difference in the data the slots are checked first, so a failed master is
// reported instead of a fault in the button. Other kinds must skip that check, because the
// constructor calls this for notfound while selected_ is still empty.
void Operation::fail(ErrorKind kind, const std::string& detail) const {
  if (kind == ErrorKind::readbackdiffers) checkslots("the read back");
  throw Error(kind, prefix() + detail);
}

namespace {

// A failure of the master itself, not an answer of the bus: an echo the wire cannot give,
// a lost connection, a slot not ended in time.
bool masterfault(buslink::Status status) { return status == buslink::Status::fault || status == buslink::Status::timedout; }

}  // namespace

// Has the same kind as a button that went silent; only the MasterFailure type tells the two apart.
void Operation::masterfailed(std::string_view step, buslink::Status status) const {
  throw MasterFailure(ErrorKind::stoppedanswering, prefix() + "the bus master failed at " + std::string(step) + " (" +
                                                       std::string(buslink::statusname(status)) +
                                                       "); what it read is not the bus's");
}

void Operation::checkslots(std::string_view step) const {
  if (selected_->status() != buslink::Status::ok) masterfailed(step, selected_->status());
}

// Starts the next command on the same button. The earlier slots are checked before the reselect,
// so that a failure in them is not passed over. The reference is to the selection held by this
// Operation and must not outlive it.
buslink::Selected& Operation::select(std::string_view step) {
  checkslots(step);
  buslink::Status why = buslink::Status::ok;
  if (!selected_->reselect(&why)) {
    // Asked first, because a reselect can fail through the master without the button being gone.
    if (masterfault(why)) masterfailed(step, why);
    fail(ErrorKind::stoppedanswering, "stopped answering at " + std::string(step));
  }
  return *selected_;
}

// Turns the step at which a page write stopped into an exception, and does nothing for a finished
// write. Failures of the master are ruled out before the button is blamed.
void Operation::failedwrite(const buttons::PageWrite& write, buttons::TargetAddress target, const Page& data) const {
  using buttons::WriteStep;
  if (write.failed == WriteStep::done) return;
  checkslots("the page write");
  if (masterfault(write.status)) masterfailed("the page write", write.status);
  // The cases that call fail() need no break, since it always throws.
  switch (write.failed) {
    case WriteStep::done: return;
    case WriteStep::writescratch: fail(ErrorKind::stoppedanswering, "stopped answering at write scratchpad");
    case WriteStep::readscratch: fail(ErrorKind::stoppedanswering, "stopped answering at read scratchpad");
    case WriteStep::copy: fail(ErrorKind::stoppedanswering, "stopped answering at copy scratchpad");
    case WriteStep::readback: fail(ErrorKind::stoppedanswering, "stopped answering at read back");
    case WriteStep::scratchdiffers: {
      const buttons::AuthBytes& auth = write.scratch.auth;
      // A full page ends at offset 31, so all ending-offset bits must be set and the partial bit
      // clear, and both address bytes must match the target.
      if (auth[0] != target.ta1 || auth[1] != target.ta2 ||
          (auth[2] & (buttons::endingoffsetmask | buttons::partialbit)) != buttons::endingoffsetmask) {
        char detail[120];
        std::snprintf(detail, sizeof detail,
                      "the scratchpad reports TA1 %2.2Xh TA2 %2.2Xh E/S %2.2Xh, not %2.2Xh %2.2Xh and 32 bytes; nothing copied",
                      auth[0], auth[1], auth[2], target.ta1, target.ta2);
        fail(ErrorKind::readbackdiffers, detail);
      }
      // The address and length were right, so the fault must lie in the data.
      comparepage(*this, data, write.scratch.data, "the scratchpad (nothing copied)");
      return;
    }
    case WriteStep::readbackdiffers: comparepage(*this, data, write.readback, "the page read back"); return;
  }
}

// Reports only the first byte that differs, for example "the page read back differs at byte 5:
// wrote 41h, read 40h", and returns quietly when the pages are equal.
void comparepage(const Operation& operation, const Page& wrote, const Page& read, std::string_view what) {
  for (std::size_t i = 0; i < wrote.size(); ++i) {
    if (wrote[i] == read[i]) continue;
    char detail[80];
    std::snprintf(detail, sizeof detail, " differs at byte %zu: wrote %2.2Xh, read %2.2Xh", i, wrote[i], read[i]);
    operation.fail(ErrorKind::readbackdiffers, std::string(what) + detail);
  }
}

}  // namespace zebkit::detail
