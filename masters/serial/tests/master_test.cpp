// SPDX-License-Identifier: MIT
// The serial bus master against a real pseudo-terminal with the simulated bus behind it.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "serial/master.h"
#include "serialtesting/ptymodel.h"
#include "sim/testing/testbus.h"

namespace {

using serial::Master;
using serial::Presence;
using serial::SerialError;
using serialtesting::PtyModel;

using Devices = std::vector<nlohmann::json>;
const nlohmann::json romonly = {{"rom", "01 A0 B1 C2 D3 E4 F5"}};

TEST(SerialEchoes, WhatTheWireCanGive) {
  struct Case {
    std::uint8_t sent;
    std::uint8_t echo;
    std::optional<bool> bit;
  };
  const Case cases[] = {
      {0xFF, 0xFF, true},          {0xFF, 0xFE, false},        {0xFF, 0xF8, false},
      {0xFF, 0x00, false},         {0x00, 0x00, false},        {0x00, 0x01, std::nullopt},
      {0x00, 0x80, std::nullopt},  {0xFF, 0x5A, std::nullopt}, {0xFF, 0xFD, std::nullopt},
      {0xFF, 0x7F, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(serial::slotecho(c.sent, c.echo), c.bit) << int(c.sent) << " " << int(c.echo);

  EXPECT_EQ(serial::resetecho(0xF0), Presence::none);
  EXPECT_EQ(serial::resetecho(0xE0), Presence::present);
  EXPECT_EQ(serial::resetecho(0x80), Presence::present);
  EXPECT_EQ(serial::resetecho(0x00), Presence::shorted);
  EXPECT_EQ(serial::resetecho(0xF1), std::nullopt);  // the master held bit 0 low itself
  EXPECT_EQ(serial::resetecho(0xF8), std::nullopt);
}

// A bus of `devices` behind a pty, served on a thread, and the master on its far end.
struct Wired {
  explicit Wired(const Devices& devices, PtyModel::Faults faults = {})
      : bus(sim::testing::busof(devices)), model(port(), faults) {
    model.start();
    uart = serial::Uart::openuart(model.path(), serial::slotbaud);
    master.emplace(*uart, Master::Setup{std::chrono::milliseconds(100)});
  }
  sim::Bus& port() { return bus.machine.port(1)->bus; }

  sim::testing::TestBus bus;
  PtyModel model;
  std::unique_ptr<serial::Uart> uart;
  std::optional<Master> master;
};

TEST(SerialMaster, ReadsTheRomOfTheButtonBehindThePty) {
  Wired wired(Devices{romonly});
  Master& m = *wired.master;
  ASSERT_EQ(m.reset(), Presence::present);
  m.byte(0x33);
  std::vector<std::uint8_t> rom;
  for (int i = 0; i < 8; ++i) rom.push_back(m.byte(0xFF));
  EXPECT_EQ(rom, (std::vector<std::uint8_t>{0x01, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5,
                                            sim::parserom("01 A0 B1 C2 D3 E4 F5")[7]}));

  // The reset went out at 9600 baud, every slot as one byte at 115200, writes as 00h or FFh.
  const auto received = wired.model.received();
  ASSERT_EQ(received.size(), 1u + 8 * 9);
  EXPECT_EQ(received[0].byte, 0xF0);
  EXPECT_EQ(received[0].baud, 9600u);
  for (std::size_t i = 1; i < received.size(); ++i) {
    EXPECT_EQ(received[i].baud, 115200u);
    const bool one = i <= 8 ? ((0x33 >> (i - 1)) & 1) != 0 : true;
    EXPECT_EQ(received[i].byte, one ? 0xFF : 0x00) << i;
  }
  EXPECT_EQ(m.counts().resets, 1u);
  EXPECT_EQ(m.counts().slots, 72u);
  EXPECT_EQ(m.counts().transfers, 10u);  // one write and one read per reset and per byte
  EXPECT_EQ(serial::wiretime(m.counts()), std::chrono::nanoseconds(7291666));
}

TEST(SerialMaster, PresenceNoneAndAShortedWire) {
  {
    Wired wired(Devices{});
    EXPECT_EQ(wired.master->reset(), Presence::none);
  }
  Wired wired(Devices{romonly});
  wired.port().setheldlow(true);
  EXPECT_EQ(wired.master->reset(), Presence::shorted);
  EXPECT_FALSE(wired.master->slot(true));  // a held wire reads 0, which is what it carries
}

TEST(SerialMaster, StaleInputIsDroppedBeforeAReset) {
  Wired wired(Devices{});
  // Bytes waiting before the reset must not be taken for its echo.
  wired.model.inject({0xE0, 0xE0, 0xFF});
  EXPECT_EQ(wired.master->reset(), Presence::none);
  EXPECT_EQ(wired.master->byte(0xA5), 0xA5);
}

TEST(SerialMaster, NoEchoIsAnErrorNamingTheDevice) {
  Wired wired(Devices{romonly}, PtyModel::Faults{0, 1, 1});
  try {
    wired.master->reset();
    FAIL() << "no error";
  } catch (const SerialError& error) {
    EXPECT_NE(std::string(error.what()).find(wired.model.path()), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("no echo"), std::string::npos) << error.what();
  }
}

TEST(SerialMaster, AWireThatRisesInAWriteZeroSlotIsAnErrorAndStopsTheSlots) {
  Wired wired(Devices{romonly});
  ASSERT_EQ(wired.master->reset(), Presence::present);
  wired.port().setnoise(1.0, 7);  // every slot's level flips
  try {
    wired.master->byte(0x33);
    FAIL() << "no error";
  } catch (const SerialError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find(wired.model.path()), std::string::npos) << text;
    EXPECT_NE(text.find("write-0 slot (00h) as 80h"), std::string::npos) << text;
  }
  const std::size_t sent = wired.model.received().size();
  // Nothing more goes out until a reset puts the master back in step with its echoes.
  EXPECT_THROW(wired.master->byte(0xFF), SerialError);
  EXPECT_EQ(wired.model.received().size(), sent);
  wired.port().setnoise(0, 0);
  EXPECT_EQ(wired.master->reset(), Presence::present);
  EXPECT_EQ(wired.master->byte(0xFF), 0xFF);
}

// Random wrong and missing echoes: whatever the master reads, it sends exactly the slots
// it was asked for, and none after a fault until the next reset.
TEST(SerialMaster, WrongEchoesNeverChangeWhatIsSent) {
  Wired wired(Devices{romonly, {{"rom", "0C 01 00 00 00 00 00"}}}, PtyModel::Faults{0.05, 0.01, 42});
  Master& m = *wired.master;
  std::mt19937 random(3);
  std::vector<PtyModel::Received> expected;
  int faults = 0;
  bool insync = true;
  for (int op = 0; op < 400; ++op) {
    if (random() % 10 == 0) {
      expected.push_back({0xF0, 9600});
      insync = true;
      try {
        (void)m.reset();
      } catch (const SerialError&) {
        ++faults;
        insync = false;
      }
      continue;
    }
    const auto value = static_cast<std::uint8_t>(random());
    if (insync)
      for (int i = 0; i < 8; ++i) expected.push_back({static_cast<std::uint8_t>((value >> i) & 1 ? 0xFF : 0x00), 115200});
    try {
      (void)m.byte(value);
    } catch (const SerialError&) {
      ++faults;
      insync = false;
    }
  }
  EXPECT_GT(faults, 10);
  const auto received = wired.model.received();
  ASSERT_EQ(received.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(received[i].byte, expected[i].byte) << i;
    EXPECT_EQ(received[i].baud, expected[i].baud) << i;
  }
}

}  // namespace

namespace {

// Echoes held as a USB chip holds them: a short batch until the timer runs out after its
// last byte, a batch that fills a packet at once. A long timer keeps both apart.
TEST(PtyModelLatency, HoldsEchoesUntilTheTimerOrAFullPacket) {
  sim::testing::TestBus bus(sim::testing::busof({romonly}));
  PtyModel model(bus.machine.port(1)->bus);
  model.setlatency(std::chrono::milliseconds(600));
  model.start();
  std::unique_ptr<serial::Uart> uart = serial::Uart::openuart(model.path(), serial::slotbaud);
  using Clock = std::chrono::steady_clock;
  std::uint8_t echoes[2 * PtyModel::packetbytes];

  const std::vector<std::uint8_t> few(10, serial::onebyte);
  const Clock::time_point sent = Clock::now();
  uart->send(few.data(), few.size());
  EXPECT_EQ(uart->receive(echoes, few.size(), sent + std::chrono::milliseconds(400)), 0u);
  EXPECT_EQ(uart->receive(echoes, few.size(), sent + std::chrono::seconds(5)), few.size());
  EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(600));

  // Past a full packet: the first 62 come at once, the two after them wait for the timer.
  const std::vector<std::uint8_t> more(PtyModel::packetbytes + 2, serial::onebyte);
  const Clock::time_point again = Clock::now();
  uart->send(more.data(), more.size());
  EXPECT_EQ(uart->receive(echoes, more.size(), again + std::chrono::milliseconds(400)), PtyModel::packetbytes);
  EXPECT_EQ(uart->receive(echoes, 2, again + std::chrono::seconds(5)), 2u);
  EXPECT_GE(Clock::now() - again, std::chrono::milliseconds(600));
}

}  // namespace
