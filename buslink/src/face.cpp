// SPDX-License-Identifier: MIT
// The plain functions over one default link.
#include <optional>

#include "zebkit/buslink.h"
#include "zebkit/buslink/delay.h"
#include "zebkit/buslink/link.h"
#include "zebkit/buslink/search.h"

namespace buslink {

namespace {

// A Port that is there before startrun, so a stray call does nothing rather than crash.
class Unbound final : public Port {
 public:
  Status open() override { return Status::noanswer; }
  Status close() override { return Status::ok; }
  Status reset() override { return Status::nopresence; }
  Slot bitslot(std::uint8_t) override { return {1, Status::fault}; }
  bool canswitchspeed() const override { return false; }
  Status setspeed(Speed) override { return Status::unsupported; }
  Speed speed() const override { return Speed::normal; }
};

Unbound unbound;

}  // namespace

struct Face {
  std::optional<Link> owned;  // the link that startrun(Platform&) makes
  Link* link = nullptr;
  Port* port = &unbound;
  Truth portvalid = 0;
  Search search{unbound};
  Truth lastdevice = 0;
  Truth selected = 0;

  void bind(Link& bound) {
    link = &bound;
    port = firstport();
    portvalid = 0;
    search = Search(*port);
    lastdevice = 0;
    selected = 0;
  }
  Port* firstport() const {
    Port* first = link != nullptr ? link->port(1) : nullptr;
    return first != nullptr ? first : &unbound;
  }
  static Selected make(Port& port, const RomData& rom, bool echo) { return Selected(port, rom, echo); }
  static bool walk(Port& port, const RomData& rom) {
    bool walked = false;
    (void)Selected::replaysearch(port, rom, walked, false);
    return walked;
  }
};

namespace {
Face face;
}  // namespace

void startrun(Platform& platform) {
  face.owned.reset();
  face.owned.emplace(platform);
  face.bind(*face.owned);
}

void startrun(Link& link) {
  face.owned.reset();
  face.bind(link);
}

Truth portselect(PortNumber port) {
  face.selected = 0;
  face.lastdevice = 0;
  face.portvalid = 0;
  Port* chosen = nullptr;
  if (port >= 1 && port <= 3 && face.link != nullptr) chosen = face.link->port(port);
  if (chosen != nullptr) face.portvalid = 1;
  face.port = chosen != nullptr ? chosen : face.firstport();
  face.search.restart(*face.port);
  return face.portvalid;
}

Truth portok() { return face.portvalid; }

// The adapter may not answer: the programs find that out from the search.
Truth keyopen() {
  (void)face.port->open();
  return 1;
}

Truth keyclose() {
  (void)face.port->close();
  return 1;
}

Truth busreset() { return face.port->reset() == Status::ok ? 1 : 0; }

std::uint8_t xferbit(std::uint8_t bit) { return face.port->bitslot(bit).bit; }

std::uint8_t rawbyte(std::uint8_t value) { return face.port->byteslot(value); }

Truth overdriveon() {
  if (!busreset()) return 0;
  (void)rawbyte(overdriveskipcommand);
  (void)face.port->setspeed(Speed::overdrive);
  return face.port->speed() == Speed::overdrive ? 1 : 0;
}

Truth overdriveoff() {
  (void)face.port->setspeed(Speed::normal);
  return face.port->speed() == Speed::overdrive ? 1 : 0;
}

Truth searchnext() {
  if (!face.portvalid) return 0;
  if (face.lastdevice) {
    face.lastdevice = 0;
    face.search.restart();
    return 0;
  }
  const SearchPass found = face.search.pass();
  if (found == SearchPass::none) return 0;
  if (found == SearchPass::foundlast) face.lastdevice = 1;
  if (face.search.rom()[0] == 0x00) return 0;
  face.selected = 1;
  return 1;
}

Truth searchfirst() {
  face.lastdevice = 0;
  face.search.restart();
  return searchnext();
}

Truth selectdevice() {
  face.selected = 0;
  if (!Face::walk(*face.port, face.search.rom())) return 0;
  face.selected = 1;
  return 1;
}

std::optional<Selected> selectcurrent() {
  if (!selectdevice()) return std::nullopt;
  return Face::make(*face.port, face.search.rom(), face.portvalid == 0);
}

std::uint8_t xferbyte(std::uint8_t value) {
  if (face.portvalid && face.selected) return rawbyte(value);
  return value;
}

const RomData& romimage() { return face.search.rom(); }

// The programs' check after keyopen answers 1, as it always has; Port::open tells.
Truth zebcheck() { return 1; }

namespace {
Delays* facedelays() { return face.link != nullptr ? face.link->delays() : nullptr; }
}  // namespace

void calibrate() {
  if (Delays* d = facedelays()) d->calibrate();
}

void delayunits(std::uint16_t n) {
  if (Delays* d = facedelays()) d->units(n);
}

void delaythousands(std::uint16_t n) {
  if (Delays* d = facedelays()) d->thousands(n);
}

std::uint16_t loopcount() {
  const Delays* d = facedelays();
  return d != nullptr ? d->loopcount() : 0;
}

}  // namespace buslink
