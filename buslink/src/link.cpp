// SPDX-License-Identifier: MIT
// Adapter link layer: the adapter cycles on the parallel port's three registers.
#include "link.h"

namespace buslink {

using namespace adapter;

LinkState state;

void startrun(Platform& platform) {
  state = LinkState{};
  state.platform = &platform;
}

namespace {

void data(std::uint8_t pattern) { state.platform->out(state.portbase + dataoffset, pattern); }

void control(std::uint8_t value) { state.platform->out(state.portbase + controloffset, value); }

std::uint8_t readrelease() { return releasevalue(state.platform->in(state.portbase + controloffset)); }

std::uint8_t sample() { return responsehigh(state.platform->in(state.portbase + statusoffset)) ? 1 : 0; }

// Reads until the response is `wanted`; `count` is shared by the waits of one cycle.
void waitfor(std::uint8_t wanted, std::uint16_t& count) {
  while (sample() != wanted) {
    if (count >= pollgiveup) {
      ++count;
      return;
    }
    ++count;
    delayunits(4);
  }
}

}  // namespace

std::uint8_t slotcycle(std::uint8_t pattern) {
  Platform& p = *state.platform;
  std::uint16_t count = 0;
  p.maskinterrupts();
  data(leadin);
  delayunits(2);
  data(pattern);
  const std::uint8_t release = readrelease();
  control(triggervalue(release));
  waitfor(0, count);
  p.unmaskinterrupts();
  delayunits(4);
  data(writeone);
  waitfor(1, count);
  data(writezero);
  delayunits(4);
  std::uint8_t result = sample();
  if (pattern == resetslot && result == 1) {
    // A late presence answer: look once more after the reset has had time.
    delayunits(400);
    data(writeone);
    delayunits(4);
    data(writezero);
    delayunits(4);
    result = sample();
  }
  control(release);
  data(idle);
  delayunits(12);
  state.timeout = count >= pollgiveup ? 1 : 0;
  return result;
}

std::uint8_t speedtoggle() {
  Platform& p = *state.platform;
  p.maskinterrupts();
  data(leadin);
  delayunits(2);
  data(speedcmd);
  const std::uint8_t release = readrelease();
  control(triggervalue(release));
  delayunits(8);
  const std::uint8_t report = sample();
  delayunits(8);
  control(release);
  data(idle);
  delayunits(8);
  p.unmaskinterrupts();
  return report;
}

std::uint8_t speedprobe() {
  Platform& p = *state.platform;
  data(leadin);
  delayunits(2);
  data(writeone);
  delayunits(2);
  const std::uint8_t release = readrelease();
  p.maskinterrupts();
  control(triggervalue(release));
  delayunits(16);
  const std::uint8_t report = sample();
  p.unmaskinterrupts();
  data(writeone);
  std::uint16_t count = 0;
  waitfor(1, count);
  data(writezero);
  delayunits(4);
  (void)p.in(state.portbase + statusoffset);
  control(release);
  data(idle);
  delayunits(5);
  return report;
}

void modeswitch() {
  for (int i = 0; i < 4; ++i) (void)speedtoggle();
  delaythousands(20);
}

Truth answercheck() {
  (void)slotcycle(resetslot);
  const std::uint8_t answer = slotcycle(writeone);
  return answer == 1 && state.timeout == 0 ? 1 : 0;
}

Truth keyopen() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    modeswitch();
    if (answercheck()) break;
  }
  if (speedprobe()) (void)overdriveoff();
  return 1;
}

Truth keyclose() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    modeswitch();
    if (!answercheck()) break;
  }
  return 1;
}

Truth busreset() {
  (void)slotcycle(resetslot);
  return slotcycle(resetslot) == 0 ? 1 : 0;
}

std::uint8_t xferbit(std::uint8_t bit) { return slotcycle(bit != 0 ? writeone : writezero); }

std::uint8_t rawbyte(std::uint8_t value) {
  std::uint8_t result = 0;
  for (int i = 0; i < 8; ++i) {
    result = static_cast<std::uint8_t>(result >> 1);
    if (xferbit(static_cast<std::uint8_t>((value >> i) & 1))) result |= 0x80;
  }
  return result;
}

Truth overdriveon() {
  if (!busreset()) return 0;
  (void)rawbyte(overdriveskipcommand);
  if (speedtoggle()) return 1;
  return speedtoggle();
}

Truth overdriveoff() {
  std::uint8_t report = speedtoggle();
  if (report) report = speedtoggle();
  return report;
}

Truth portselect(PortNumber port) {
  state.selected = 0;
  state.lastdevice = 0;
  state.lastdiscrepancy = 0;
  state.portvalid = 0;
  if (port >= 1 && port <= 3) {
    state.portvalid = 1;
    state.portbase = porttable[port - 1];
  } else {
    state.portbase = porttable[0];
  }
  return state.portvalid;
}

Truth portok() { return state.portvalid; }

}  // namespace buslink
