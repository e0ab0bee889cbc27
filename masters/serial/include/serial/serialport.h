// SPDX-License-Identifier: MIT
// The serial bus master as one port of a link: what the library, the programs and the API
// drive, as they drive a KT8030.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "zebkit/buslink/port.h"
#include "serial/latency.h"
#include "serial/master.h"

namespace serial {

class SerialPort final : public buslink::Port {
 public:
  // Each fault's message, naming the device, as it happens (a repeat of the one before
  // it is not passed on again).
  using Reporter = std::function<void(const std::string&)>;

  SerialPort(std::unique_ptr<Uart> uart, Master::Setup setup, Reporter reporter = {});
  ~SerialPort() override;
  // Opens DEVICE at slot speed, with its low-latency flag and a USB adapter's latency
  // timer at 1 ms (put back when the port goes; a line to the reporter where it cannot
  // be set). Throws SerialError. A port that goes away (unplugged) is opened again by the
  // same path at the next open or reset that finds it there; until then both fail.
  static std::unique_ptr<SerialPort> opendevice(const std::string& device, Reporter reporter = {},
                                                Master::Setup setup = {});

  // The check a KT8030 makes when it is opened, a reset and one read slot, answered by the
  // wire's echoes: ok when both came back; noanswer when the port echoes nothing (its TX
  // not wired through the bus to its RX); fault for an echo the wire cannot give.
  buslink::Status open() override;
  // Nothing to take out of bus operation: the wire idles high between bytes.
  buslink::Status close() override { return buslink::Status::ok; }
  // ok on presence; nopresence; fault for a shorted wire or a wrong or missing echo.
  buslink::Status reset() override;
  buslink::Slot bitslot(std::uint8_t bit) override;
  // The eight slots in one write, their echoes in one read.
  std::uint8_t byteslot(std::uint8_t value, buslink::Status* status = nullptr) override;
  // Every byte's slots in one write, their echoes in one read.
  buslink::Status byteslots(std::span<const std::uint8_t> sent, std::span<std::uint8_t> carried) override;
  // The two read slots in one write, the direction in a second.
  buslink::SearchStep searchstep(std::uint8_t preferred) override;
  // The command with position 1's read slots, then each position's write slot with the
  // next one's read slots: one write a position.
  buslink::Status searchpass(std::uint64_t preferred, buslink::SearchSteps& steps, int& made) override;
  // The reset, then the command and all 64 positions in one write: what each writes is the
  // ROM's bit, whatever the buttons answer, so only the checks wait for the echoes.
  buslink::Replay replayrom(const buslink::RomData& rom, bool strict) override;
  // Normal speed only: overdrive slots would need about a megabaud.
  bool canswitchspeed() const override { return false; }
  buslink::Status setspeed(buslink::Speed speed) override;
  buslink::Speed speed() const override { return buslink::Speed::normal; }

  const Master& master() const { return master_; }
  // The last fault's message; empty when there was none.
  const std::string& lastfault() const { return lastfault_; }

 private:
  buslink::Status failed(const SerialError& error);
  // The port opened again when it went away and is there again; false while it is not.
  bool revive();

  std::unique_ptr<Uart> uart_;
  Master master_;
  Reporter reporter_;
  std::string lastfault_;
  std::string device_;  // as named: opened again by this path
  std::unique_ptr<LatencyTimer> timer_;
};

}  // namespace serial
