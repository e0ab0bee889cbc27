// SPDX-License-Identifier: MIT
// The serial master sends every slot that does not wait on an answer in one write: what
// reaches the wire must be, bit for bit and at the same speeds, what the same operations
// send one slot at a time.
#include <gtest/gtest.h>

#include <cstdio>

#include "serial/serialport.h"
#include "serialtesting/ptymodel.h"
#include "sim/testing/testbus.h"
#include "trace/porttrace.h"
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
