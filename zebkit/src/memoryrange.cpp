// SPDX-License-Identifier: MIT
// Byte ranges on the memory buttons: one read command for a whole range, writes page
// by page through the scratchpad.
#include <algorithm>
#include <array>
#include <cstdio>

#include "buttons/memory.h"
#include "state.h"
#include "vocabulary/text.h"

namespace zebkit {

namespace {

// How often a long read tells its progress.
constexpr std::size_t progressstep = 256;

// A working button keeps bit 6 of E/S clear and its target address inside its memory,
// so a scratchpad that reports FFh for both is a button sending 1 bits only.
bool sendsonlyones(const buttons::AuthBytes& auth) { return auth[1] == 0xFF && auth[2] == 0xFF; }

std::string hexaddress(std::size_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%4.4zXh", address);
  return text;
}

// "bytes 0020h-003Fh"
std::string rangetext(std::size_t offset, std::size_t length) {
  if (length == 1) return "byte " + hexaddress(offset);
  return "bytes " + hexaddress(offset) + "-" + hexaddress(offset + length - 1);
}

void checkrange(const detail::Handle& button, std::size_t size, std::size_t offset, std::size_t length) {
  if (offset <= size && length <= size - offset) return;
  throw Error(ErrorKind::badargument, vocabulary::bytecount(length) + " from " + hexaddress(offset) +
                                          (length == 1 ? " runs" : " run") + " past the end of button " + button.rom.text() + ", whose " +
                                          std::to_string(size) + " bytes end at " + hexaddress(size - 1) +
                                          "; nothing done");
}

// After a read that brought only FFh: the scratchpad says whether the button answered it.
void checkanswers(detail::Operation& operation) {
  buttons::ScratchRead scratch;
  buttons::readscratch(operation.select("read scratchpad"), scratch);
  operation.checkslots("the end of the scratchpad read");
  if (sendsonlyones(scratch.auth))
    operation.fail(ErrorKind::stoppedanswering,
                   "answers the search but not its memory commands (it sends only 1 bits, which read as FFh)");
}

// After a read that brought only 00h: a line held low reads so too.
void checkline(detail::Operation& operation, detail::SessionState& session) {
  if (session.heldlow()) operation.fail(ErrorKind::stoppedanswering, std::string(detail::heldlowtext));
}

// One page's part of a write: through the scratchpad, checked, copied, and read back.
// `first`: the operation's selection is fresh, so the write scratchpad needs no other.
void writepart(detail::Operation& operation, std::size_t address, std::span<const std::uint8_t> bytes, bool first) {
  const buttons::TargetAddress target = buttons::targetaddress(static_cast<std::uint16_t>(address));
  buttons::writescratch(first ? operation.button() : operation.select("write scratchpad"), target, bytes);
  buttons::ScratchRead scratch;
  buttons::readscratch(operation.select("read scratchpad"), scratch);
  operation.checkslots("the end of the scratchpad read");
  const buttons::AuthBytes& auth = scratch.auth;
  if (sendsonlyones(auth))
    operation.fail(ErrorKind::stoppedanswering,
                   "answers the search but not its memory commands (its scratchpad reads as FFh); nothing copied");
  const auto ending = static_cast<std::uint8_t>((address % buttons::pagesize) + bytes.size() - 1);
  // Copying a scratchpad that took the bytes wrongly would put them into memory.
  if (auth[0] != target.ta1 || auth[1] != target.ta2 ||
      (auth[2] & (buttons::endingoffsetmask | buttons::partialbit)) != ending) {
    operation.stillthere("the scratchpad read");
    char detail[128];
    std::snprintf(detail, sizeof detail,
                  "the scratchpad reports TA1 %2.2Xh TA2 %2.2Xh E/S %2.2Xh, not %2.2Xh %2.2Xh and ending offset %u; "
                  "nothing copied",
                  auth[0], auth[1], auth[2], target.ta1, target.ta2, static_cast<unsigned>(ending));
    operation.fail(ErrorKind::readbackdiffers, detail);
  }
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (scratch.data[i] != bytes[i]) {
      operation.stillthere("the scratchpad read");
      char detail[112];
      std::snprintf(detail, sizeof detail, "the scratchpad differs at %s: wrote %2.2Xh, read %2.2Xh; nothing copied",
                    hexaddress(address + i).c_str(), bytes[i], scratch.data[i]);
      operation.fail(ErrorKind::readbackdiffers, detail);
    }
  buttons::copyscratch(operation.select("copy scratchpad"), auth);
  buslink::Selected& selected = operation.select("read back");
  std::array<std::uint8_t, buttons::pagesize> readback;
  buttons::readmemory(selected, target, std::span(readback).first(bytes.size()));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t read = readback[i];
    if (read == bytes[i]) continue;
    // A button gone since the copy reads as FFh: that is not a wrong byte.
    operation.stillthere("the read back");
    char detail[96];
    std::snprintf(detail, sizeof detail, "the memory read back differs at %s: wrote %2.2Xh, read %2.2Xh",
                  hexaddress(address + i).c_str(), bytes[i], read);
    operation.fail(ErrorKind::readbackdiffers, detail);
  }
  operation.checkslots("the end of the read back");
}

}  // namespace

std::size_t ClockButton::size() const { return buttons::registerpage * buttons::pagesize; }

namespace {

// Whether every byte read is `value`: FFh from a button that sends only 1 bits, 00h from a
// line held low.
bool allare(const std::vector<std::uint8_t>& bytes, std::uint8_t value) {
  return std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t byte) { return byte == value; });
}

void stream(buslink::Selected& selected, std::size_t offset, std::vector<std::uint8_t>& bytes,
            const Progress& progress) {
  // The command with the first part, then part by part: nothing waits on an answer.
  const std::size_t size = bytes.size();
  std::size_t done = std::min(size, progressstep);
  buttons::readmemory(selected, buttons::targetaddress(static_cast<std::uint16_t>(offset)),
                      std::span(bytes).first(done));
  std::array<std::uint8_t, progressstep> ones;
  ones.fill(0xFF);
  while (done < size) {
    if (progress) progress(done, size);
    const std::size_t part = std::min(size - done, progressstep);
    selected.bytes(std::span(ones).first(part), std::span(bytes).subspan(done, part));
    done += part;
  }
}

// The short way: at overdrive, the button addressed by ROM match. Until the next reset it
// is the only one that may drive the bus, so a 0 in the read's last slot proves it stayed
// to the end; else the select after the read is the proof (one that left sends 1 bits).
// False when that proof is missing and nothing but 1 bits came: a button at normal speed
// (one that cannot go to overdrive, or that came after the session's overdrive skip), or
// none, which the checked way tells.
bool matchedread(detail::Handle& handle, const std::string& what, std::size_t offset, std::vector<std::uint8_t>& bytes,
                 const Progress& progress) {
  detail::SessionState& session = *handle.session;
  session.check();
  if (!session.adapter) return false;
  // At overdrive already from the session's last operation, or switched now.
  if (!session.fast) {
    session.normalspeed();
    if (!session.gofast()) return false;
  }
  std::optional<buslink::Selected> matched = buslink::Selected::match(*session.port, handle.rom.bytes());
  if (!matched) return false;
  detail::Operation operation(handle, what, std::move(matched));
  stream(operation.button(), offset, bytes, progress);
  operation.checkslots("the end of the read");
  if (allare(bytes, 0x00)) checkline(operation, session);
  if ((bytes.back() & 0x80) == 0) return true;
  buslink::Status why = buslink::Status::ok;
  bool there = operation.button().reselect(&why);
  // A slot the master did not finish in time (a host that stopped the process in it) says
  // nothing about the button: ask once more.
  if (!there && why == buslink::Status::timedout) there = operation.button().reselect();
  if (!there) {
    if (allare(bytes, 0xFF)) return false;
    operation.fail(ErrorKind::stoppedanswering, "stopped answering at the end of the read");
  }
  if (allare(bytes, 0xFF)) checkanswers(operation);
  return true;
}

}  // namespace

namespace detail {

bool readrange(Handle& handle, const std::string& what, std::size_t offset, std::span<std::uint8_t> into,
               const Progress& progress) {
  std::vector<std::uint8_t> bytes(into.size());
  bool fast = true;
  // A read changes nothing on the button, so one the master failed in the middle of runs
  // again from a fresh select, a few times, before the failure is the caller's.
  for (int attempt = 0;; ++attempt) {
    try {
      fast = true;
      if (!matchedread(handle, what, offset, bytes, progress)) {
        fast = atbestspeed(handle, what, [&](Operation& operation) {
          stream(operation.button(), offset, bytes, progress);
          operation.stillthere("the end of the read");
          if (allare(bytes, 0xFF)) checkanswers(operation);
          if (allare(bytes, 0x00)) checkline(operation, *handle.session);
        });
      }
      break;
    } catch (const MasterFailure&) {
      if (attempt == masterretries) throw;
    }
  }
  std::copy(bytes.begin(), bytes.end(), into.begin());
  if (progress) progress(bytes.size(), bytes.size());
  return fast;
}

}  // namespace detail

void PagedMemory::read(std::size_t offset, std::span<std::uint8_t> into, const Progress& progress) {
  detail::Handle& handle = button();
  checkrange(handle, size(), offset, into.size());
  if (into.empty()) return;
  handle.session->check();
  // One request for the whole range: the server reads it with one read command.
  if (buslink::ServedBus* served = handle.session->serving("readrange")) {
    nlohmann::json request = detail::servedrequest(handle, "readrange");
    request["offset"] = offset;
    request["length"] = into.size();
    const nlohmann::json reply = detail::runserved(*served, std::move(request));
    const std::vector<std::uint8_t> bytes = detail::servedbytes(reply, "data", into.size());
    std::copy(bytes.begin(), bytes.end(), into.begin());
    overdrive_ = reply.value("overdrive", false);
    if (progress) progress(into.size(), into.size());
    return;
  }
  overdrive_ = detail::readrange(handle, rangetext(offset, into.size()) + " read", offset, into, progress);
}

std::vector<std::uint8_t> PagedMemory::read(std::size_t offset, std::size_t length, const Progress& progress) {
  checkrange(button(), size(), offset, length);
  std::vector<std::uint8_t> bytes(length);
  read(offset, bytes, progress);
  return bytes;
}

void PagedMemory::write(std::size_t offset, std::span<const std::uint8_t> data, const Progress& progress) {
  detail::Handle& handle = button();
  checkrange(handle, size(), offset, data.size());
  if (data.empty()) return;
  handle.session->check();
  if (buslink::ServedBus* served = handle.session->serving("writerange")) {
    nlohmann::json request = detail::servedrequest(handle, "writerange");
    request["offset"] = offset;
    request["data"] = detail::servedhex(data);
    overdrive_ = detail::runserved(*served, std::move(request)).value("overdrive", false);
    if (progress) progress(data.size(), data.size());
    return;
  }
  std::size_t done = 0;
  try {
    overdrive_ = detail::atbestspeed(handle, rangetext(offset, data.size()) + " write", [&](detail::Operation& operation) {
      while (done < data.size()) {
        const std::size_t address = offset + done;
        const std::size_t count = std::min(buttons::pagesize - address % buttons::pagesize, data.size() - done);
        writepart(operation, address, data.subspan(done, count), done == 0);
        done += count;
        if (progress) progress(done, data.size());
      }
    });
  } catch (const Error& error) {
    if (error.kind() == ErrorKind::ended) throw;
    // The caller learns how much of the range stands written.
    const std::string written = done == 0 ? "nothing of the range was written"
                                          : rangetext(offset, done) + (done == 1 ? " was" : " were") +
                                                " written and verified before it";
    throw Error(error.kind(), std::string(error.what()) + "; " + written);
  }
}

}  // namespace zebkit
