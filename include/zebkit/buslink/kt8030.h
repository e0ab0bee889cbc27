// SPDX-License-Identifier: MIT
/// @file
/// The KT8030 adapter on one parallel port's three registers: one Port.
#pragma once

#include <cstdint>

#include "zebkit/export.h"
#include "zebkit/buslink/platform.h"
#include "zebkit/buslink/delay.h"
#include "zebkit/buslink/port.h"

/// The bus library: the link layer of a ZEB bus master, the search and the selection.
namespace buslink ZEBKIT_EXPORT {

/// A KT8030 adapter as a Port: slots made of register cycles on the parallel port at
/// `base`, timed by the calibrated delays. The delays (and their platform) are not owned
/// and must outlive the port.
class Kt8030Port final : public Port {
 public:
  /// The adapter at `base` (a table address), timed by `delays` on their platform.
  Kt8030Port(Delays& delays, std::uint16_t base) : delays_(&delays), platform_(&delays.platform()), base_(base) {}

  /// Three mode switches at most until the adapter answers its check slot; a port that
  /// reports overdrive afterwards is switched back. noanswer after three attempts.
  Status open() override;
  /// Three mode switches at most until the adapter stops answering; noanswer after three.
  Status close() override;
  /// Four speed toggles and one read slot given about a millisecond to end; an adapter
  /// that still ends it gets close().
  Status quickclose() override;
  /// Two reset slots (the first settles a bus left in a slot): ok on a presence in the
  /// second; timedout when it showed none and did not end in time.
  Status reset() override;
  /// One time slot; timedout (bit 1) when the adapter did not end the slot within its poll
  /// limit.
  Slot bitslot(std::uint8_t bit) override;
  /// Eight bit slots, without a call through Port for each.
  std::uint8_t byteslot(std::uint8_t value, Status* status = nullptr) override;
  /// The three slots of a search step, without a call through Port for each.
  SearchStep searchstep(std::uint8_t preferred) override;
  /// The adapter switches itself; the buttons need the command before.
  bool canswitchspeed() const override { return true; }
  /// Up to two speed toggles until the adapter reports `speed`; noanswer otherwise.
  Status setspeed(Speed speed) override;
  /// The speed the adapter reported last.
  Speed speed() const override { return speed_; }

  /// The port's table address: 378h, 278h or 3BCh.
  std::uint16_t base() const { return base_; }

  // The adapter's own cycles, of which the calls above are made.

  /// One cycle of a data-register pattern (a slot, a reset): the response sampled at its end.
  /// Its waits give up after `polls` reads of the status register in all.
  std::uint8_t slotcycle(std::uint8_t pattern, std::uint16_t polls = pollgiveup);
  /// Reads of the status register after which a cycle's waits give up.
  static constexpr std::uint16_t pollgiveup = 2000;
  /// Whether the last cycle's waits reached the poll limit.
  bool timedout() const { return timeout_; }
  /// Toggles the speed: 1 when the adapter reports overdrive after it.
  std::uint8_t speedtoggle();
  /// The speed the adapter is at, without changing it: 1 for overdrive.
  std::uint8_t speedprobe();
  /// Four speed toggles and a 20 000-unit wait: into or out of bus operation.
  void modeswitch();
  /// A reset slot and a read slot: whether the adapter answers in bus operation.
  bool answercheck();

 private:
  void data(std::uint8_t pattern);
  void control(std::uint8_t value);
  std::uint8_t readrelease();
  std::uint8_t sample();
  void waitfor(std::uint8_t wanted, std::uint16_t& count, std::uint16_t polls);

  Delays* delays_;
  Platform* platform_;
  std::uint16_t base_;
  bool timeout_ = false;
  Speed speed_ = Speed::normal;
};

}  // namespace buslink
