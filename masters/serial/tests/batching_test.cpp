// SPDX-License-Identifier: MIT
// The serial master sends every slot that does not wait on an answer in one write: what
// reaches the wire must be, bit for bit and at the same speeds, what the same operations
// send one slot at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "serial/serialport.h"
#include "serialtesting/ptymodel.h"
#include "sim/testing/testbus.h"
#include "trace/porttrace.h"
#include "zebkit/buslink/search.h"
#include "zebkit/zebkit.h"

namespace {

using buslink::Status;
using serialtesting::PtyModel;

// The serial master as a master that has only resets and single slots: every byte, search
// step and select is made of the library's own one-slot forms.
class OneSlotPort final : public buslink::Port {
 public:
  explicit OneSlotPort(std::unique_ptr<buslink::Port> port) : port_(std::move(port)) {}
  Status open() override { return port_->open(); }
  Status close() override { return port_->close(); }
  Status reset() override { return port_->reset(); }
  buslink::Slot bitslot(std::uint8_t bit) override { return port_->bitslot(bit); }
  bool canswitchspeed() const override { return port_->canswitchspeed(); }
  Status setspeed(buslink::Speed speed) override { return port_->setspeed(speed); }
  buslink::Speed speed() const override { return port_->speed(); }

 private:
  std::unique_ptr<buslink::Port> port_;
};

struct Wire {
  std::vector<PtyModel::Received> received;
  std::uint64_t transfers = 0;
  std::size_t done = 0;  // bytes received when every operation that succeeds was done
};

// The operations zeb makes most, on the demo bus behind a pty, and what they sent.
Wire run(bool oneslot, std::FILE* trace = nullptr) {
  std::size_t done = 0;
  sim::testing::TestBus demo(sim::demobus(sim::testing::teststart));
  PtyModel model(demo.machine.port(1)->bus);
  model.start();
  auto serialport = serial::SerialPort::opendevice(model.path());
  const serial::SerialPort* master = serialport.get();
  std::vector<std::unique_ptr<buslink::Port>> ports;
  ports.push_back(std::move(serialport));
  // A trace sees what the port is asked: in the one-slot flow, slot by slot.
  if (trace != nullptr)
    ports[0] = std::make_unique<trace::PortTracer>(std::move(ports[0]), std::make_unique<trace::TraceWriter>(trace),
                                                   "the test", "serial port (port 1)");
  if (oneslot) ports[0] = std::make_unique<OneSlotPort>(std::move(ports[0]));
  zebkit::Bus bus(std::move(ports));
  {
    zebkit::Session session = bus.session(1);
    EXPECT_EQ(session.survey().size(), 4u);
    zebkit::MemoryButton memory(session, zebkit::Rom::parse("0C 01 00 00 00 00 00"));
    zebkit::Page page{};
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(0x5A ^ i);
    memory.writepage(3, page);
    EXPECT_EQ(memory.readpage(3), page);
    const std::vector<std::uint8_t> range = {1, 2, 3, 0x80, 0xFF, 0};
    memory.write(0x1FE0 - 3, range);
    EXPECT_EQ(memory.read(0x1FE0 - 3, range.size()), range);
    (void)memory.read(0, 300);
    zebkit::ClockButton clock(session, zebkit::Rom::parse("04 3C 1A 00 00 00 00"));
    (void)clock.readclock();
    (void)clock.registers();
    zebkit::SubkeyButton subkey(session, zebkit::Rom::parse("02 11 22 33 44 55 66"));
    (void)subkey.readscratchpad();
    const std::array<std::uint8_t, 8> password{};
    (void)subkey.readsubkey(0, password);
    done = model.received().size();
    // A button that is not there: its select fails.
    EXPECT_FALSE(session.present(zebkit::Rom::parse("0C 02 00 00 00 00 00")));
  }
  return {model.received(), master->master().counts().transfers, done};
}

void expectsame(const Wire& batched, const Wire& single, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    ASSERT_EQ(batched.received[i].byte, single.received[i].byte) << "byte " << i;
    ASSERT_EQ(batched.received[i].baud, single.received[i].baud) << "byte " << i;
  }
}

struct Searched {
  std::vector<buslink::RomData> roms;
  Status status = Status::ok;
  Wire wire;
};

// A search of buttons with these ROMs, one next() at a time; `between` runs on the bus
// after the first button was found.
Searched searchof(const std::vector<std::string>& roms, bool oneslot,
                  const std::function<void(sim::Bus&)>& between = {}) {
  std::vector<nlohmann::json> devices;
  for (const std::string& rom : roms) devices.push_back({{"rom", rom}});
  sim::testing::TestBus test(sim::testing::busof(devices));
  sim::Bus& wire = test.machine.port(1)->bus;
  PtyModel model(wire);
  model.start();
  auto serialport = serial::SerialPort::opendevice(model.path());
  const serial::SerialPort* master = serialport.get();
  std::unique_ptr<buslink::Port> port = std::move(serialport);
  if (oneslot) port = std::make_unique<OneSlotPort>(std::move(port));
  EXPECT_EQ(port->open(), Status::ok);
  Searched searched;
  buslink::Search search(*port);
  while (search.next()) {
    searched.roms.push_back(search.rom());
    if (searched.roms.size() == 1 && between) between(wire);
  }
  searched.status = search.status();
  searched.wire = {model.received(), master->master().counts().transfers, model.received().size()};
  return searched;
}

// Buttons alike up to their last bytes: each pass after the first goes a long way along
// the ROM of the one before.
TEST(SerialBatching, APassSendsItsKnownPositionsAtOnce) {
  const std::vector<std::string> roms = {"0C 01 00 00 00 00 00", "0C 01 00 00 00 00 80", "0C 01 00 00 00 80 00",
                                         "0C 01 00 00 00 80 80", "0C 01 00 00 00 C0 80"};
  const Searched batched = searchof(roms, false);
  const Searched single = searchof(roms, true);
  EXPECT_EQ(batched.status, Status::ok);
  EXPECT_EQ(batched.roms.size(), roms.size());
  EXPECT_EQ(batched.roms, single.roms);
  ASSERT_EQ(batched.wire.received.size(), single.wire.received.size());
  expectsame(batched.wire, single.wire, 0, single.wire.received.size());
  // A round trip a position the pass does not know: a search of positions 1 to 64 once,
  // and what every later pass finds after its last discrepancy.
  const std::uint64_t passes = roms.size();
  EXPECT_LT(batched.wire.transfers, 1 + passes * 2 + 64 + (passes - 1) * 20) << batched.wire.transfers;
}

// A bus that changed since the pass before: the known positions went the old way, to
// buttons no longer there. The search ends as when a button leaves mid-pass, and never
// gives a ROM no button has.
TEST(SerialBatching, KnownPositionsOnABusThatChangedGiveNoWrongRom) {
  // The first two share position 1's bit 0 and part at a deep one; the third has a 1 there.
  const std::vector<std::string> roms = {"0C 01 00 00 00 00 00", "0C 01 00 00 00 00 80", "01 22 00 00 00 00 00"};
  const auto leave = [](sim::Bus& bus) {
    std::vector<std::unique_ptr<sim::Device>> devices = bus.release();
    std::vector<std::unique_ptr<sim::Device>> left;
    left.push_back(std::move(devices.back()));
    bus.setdevices(std::move(left));
  };
  const Searched all = searchof(roms, true);
  ASSERT_EQ(all.roms.size(), 3u);
  for (const bool oneslot : {true, false}) {
    const Searched searched = searchof(roms, oneslot, leave);
    ASSERT_FALSE(searched.roms.empty());
    EXPECT_EQ(searched.roms[0], all.roms[0]);
    for (const buslink::RomData& rom : searched.roms)
      EXPECT_NE(std::find(all.roms.begin(), all.roms.end(), rom), all.roms.end()) << "one slot at a time " << oneslot;
    if (oneslot) {
      // One slot at a time the pass turns to the button that stayed.
      EXPECT_EQ(searched.status, Status::ok);
      EXPECT_EQ(searched.roms.back(), all.roms.back());
    } else {
      EXPECT_EQ(searched.status, Status::notselected);
    }
  }
}

TEST(SerialBatching, TheWireCarriesWhatOneSlotAtATimeSends) {
  const Wire batched = run(false);
  const Wire single = run(true);
  ASSERT_EQ(batched.done, single.done);
  expectsame(batched, single, 0, single.done);
  // A select of a button that is not there: the one-slot flow stops at the first bit no
  // button answers; the batched one has sent its known positions by then, the same up to
  // there and writing the ROM's bits after it, when no button is left to hear them.
  ASSERT_GE(batched.received.size(), single.received.size());
  expectsame(batched, single, single.done, single.received.size());
  EXPECT_LE(batched.received.size() - single.done, 1u + 8 + 64 * 3);
  // And in far fewer writes.
  EXPECT_LT(batched.transfers * 10, single.transfers);
}

// A trace shows the same slots, whether the master batched them or not.
TEST(SerialBatching, ATraceShowsWhatOneSlotAtATimeShows) {
  const auto traced = [](bool oneslot) {
    std::FILE* file = std::tmpfile();
    (void)run(oneslot, file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
  };
  const std::string batched = traced(false);
  EXPECT_NE(batched.find("totals: "), std::string::npos) << batched;
  EXPECT_EQ(batched, traced(true));
}

}  // namespace
