// SPDX-License-Identifier: MIT
/// @file
/// One bus master on one port: what the library needs of any master that drives a ZEB bus,
/// whether a KT8030 on the parallel registers, a UART or a bus server's client. Everything
/// above it (the search, selection, the command sets) is built from these calls alone.
///
/// No call throws or ends the process: each reports what happened as a Status. A port is
/// used from one thread at a time; two ports, even of one link, may run on two threads
/// only where their master says so (a KT8030 link's ports share its calibration, which is
/// settled on its first delay).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "zebkit/export.h"
#include "zebkit/buslink/types.h"

/// The bus library: the link layer of a ZEB bus master, the search and the selection.
namespace buslink ZEBKIT_EXPORT {

/// What a call on the bus did: the one failure vocabulary of the core.
enum class Status : std::uint8_t {
  ok,           ///< done as asked
  nopresence,   ///< a reset that no button answered
  noanswer,     ///< the master did not answer: no adapter, or one not in bus operation
  timedout,     ///< a slot the master did not finish in time
  notselected,  ///< no button answered the select, or it left during it
  unsupported,  ///< the master cannot do that (a speed it lacks)
  garbled,      ///< answers no set of buttons can give: a search that went back in bus order
  fault,        ///< the master's own failure: a wrong echo, a lost connection, an I/O error
};

/// "no presence", "timed out", ...: for messages.
std::string_view statusname(Status status);

/// The two bus speeds.
enum class Speed : std::uint8_t {
  normal,     ///< the speed every button starts at, after a reset at it
  overdrive   ///< about ten times faster, for the buttons that support it
};

/// One time slot: the bit the bus carried, and whether the slot was made.
struct Slot {
  std::uint8_t bit;  ///< 0 or 1; 1 (an idle bus) when the slot failed
  Status status;     ///< ok, timedout or fault
};

/// One step of the search: the bit and its complement as the buttons answer them, and the
/// direction written after them.
struct SearchStep {
  std::uint8_t bit;         ///< first read slot
  std::uint8_t complement;  ///< second read slot
  std::uint8_t direction;   ///< the bit written: `bit` where both differ, 0 where none answered
  Status status;            ///< ok, timedout or fault (of any of the three slots)
};

/// The direction a search step writes after reading `bit` and `complement`: `preferred`
/// where both read 0 (buttons on both branches), the bit read where they differ, 0 where
/// neither answered.
constexpr std::uint8_t searchdirection(std::uint8_t bit, std::uint8_t complement, std::uint8_t preferred) {
  if (bit == 1 && complement == 1) return 0;
  if (bit == 0 && complement == 0) return preferred;
  return bit;
}

/// What a select by the search did: the first failure of its slots (or notselected when no
/// button answered a bit), and whether every ROM bit was answered.
struct Replay {
  Status status;  ///< ok, notselected, or the reset's or a slot's failure
  bool walked;    ///< every bit answered (the programs take that as selected)
};

/// The steps of one search pass, position 1 first.
using SearchSteps = std::array<SearchStep, 64>;

/// One bus master on one port: the interface that every master implements. Its calls
/// report what happened as a Status and never throw.
class Port {
 public:
  /// A port is destroyed through this interface.
  virtual ~Port() = default;

  /// Puts the master into bus operation at normal speed. ok; noanswer when no master
  /// answers (the port stays usable: slots then read the idle bus); fault.
  virtual Status open() = 0;
  /// Takes the master out of bus operation. ok; noanswer when it still answers slots;
  /// fault. Safe to call on a port that was never opened.
  virtual Status close() = 0;
  /// The same for a caller that is simply done with the bus (a session's end): a master
  /// that can tell at once that it stopped answering need not wait out close()'s check.
  /// The default is close().
  virtual Status quickclose() { return close(); }

  /// A reset pulse and the presence answer. ok when a button answered; nopresence;
  /// timedout or fault when the master did not complete it.
  virtual Status reset() = 0;
  /// One time slot writing `bit` (a 1 lets the buttons answer, so it reads).
  virtual Slot bitslot(std::uint8_t bit) = 0;
  /// Eight slots, least significant bit first: the byte the bus carried. The status is
  /// the first failure among them, or ok. The default makes eight bit slots.
  virtual std::uint8_t byteslot(std::uint8_t value, Status* status = nullptr);
  /// Bytes of slots in a row, none of which depends on what another reads: `sent[i]`
  /// written, the byte the bus carried in `carried[i]` (of the same size, apart from `sent`:
  /// a tracer reads `sent` after the call). The first
  /// failure among them, or ok. The default makes them byte by byte, every one even after
  /// a failure; a master that waits for each slot's answer (a UART's echo) makes them in
  /// as few exchanges as it can. A failed master may leave the bytes after its failure at
  /// FFh, the idle bus.
  virtual Status byteslots(std::span<const std::uint8_t> sent, std::span<std::uint8_t> carried);
  /// One search step: two read slots, then `preferred` written where both read 0 (buttons
  /// on both branches), the bit read where they differ, 0 where neither answered. The
  /// default makes three bit slots; a master with a search accelerator may do better.
  virtual SearchStep searchstep(std::uint8_t preferred);
  /// The slots of one search pass after its reset: the search command, then the steps of
  /// positions 1 to 64, position i preferring bit i-1 of `preferred`, up to and with the
  /// first at which no button answered (bit and complement 1). `made` tells how many steps
  /// `steps` holds; the status is the command byte's. The default makes the command with
  /// byteslot and each step with searchstep; a master may send a step's write slot with
  /// the next step's two read slots. On entry `made` tells how many first positions go
  /// `preferred`'s way as long as the buttons answer as in the pass before (0: none): a
  /// master may send those at once and look at their reads after, reporting as each
  /// step's direction the one it sent.
  virtual Status searchpass(std::uint64_t preferred, SearchSteps& steps, int& made);
  /// Selects the button with ROM data `rom` by the search: a reset, the search command and
  /// the ROM's 64 bits replayed as read, read, write triples; `strict`: each bit answered
  /// by a button that has the ROM's bit, not merely by some button. The default makes the
  /// slots one by one; a master across a connection may make them in one exchange.
  virtual Replay replayrom(const RomData& rom, bool strict);

  /// Whether the master can switch to overdrive at all.
  virtual bool canswitchspeed() const = 0;
  /// Switches the master's own speed (the buttons are switched by the bus command that
  /// comes before). ok when the master reports `speed`; unsupported when it cannot switch;
  /// noanswer when it reports the other speed after trying.
  virtual Status setspeed(Speed speed) = 0;
  /// The speed the master last reported.
  virtual Speed speed() const = 0;
};

}  // namespace buslink
