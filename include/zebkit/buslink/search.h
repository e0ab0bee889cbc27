// SPDX-License-Identifier: MIT
/// @file
/// The search over a port: one pass over the 64 ROM bits finds one button, and the
/// next pass the next one in bus order (bit 0 of byte 0 first).
#pragma once

#include <cstdint>

#include "zebkit/export.h"
#include "zebkit/buslink/types.h"
#include "zebkit/buslink/port.h"

/// The bus library: the link layer of a ZEB bus master, the search and the selection.
namespace buslink ZEBKIT_EXPORT {

/// What one pass found.
enum class SearchPass : std::uint8_t {
  none,      ///< no presence, or no button answered a bit
  found,     ///< a button, and more lie beyond it
  foundlast  ///< a button, the last one in bus order
};

/// The search cursor over one port's buttons. The port is not owned and must outlive the
/// search (or its next restart on another port).
class Search {
 public:
  /// A search on `port` that starts at the first button.
  explicit Search(Port& port) : port_(&port) {}

  /// One pass along the ROM of the pass before. The ROM buffer holds the bits as far as
  /// the pass got, also when it found none.
  SearchPass pass();
  /// The next button, for a port holding any number: false after the last one, with no
  /// presence, or when a button left mid-pass; status() then says which. A button that
  /// leaves or arrives mid-search can make a pass go back in bus order and give a button
  /// again: next() gives it (callers that list drop repeats), but ends with garbled once
  /// that happened more than mostbacksteps times, as on a noisy bus, which would never
  /// let the search end. The ROM is in rom().
  bool next();
  /// Whether the search is over: next() then gives false without a pass.
  bool ended() const { return last_; }
  /// How often a search may go back in bus order before next() ends it as garbled.
  static constexpr int mostbacksteps = 64;
  /// Why next() gave false: ok after the last button, nopresence, notselected for a
  /// button that left mid-pass, garbled for family 00h (a bus held low) or a bus that
  /// kept going back, or the port's own failure of a slot.
  Status status() const { return status_; }
  /// The ROM buffer: the last pass's bits.
  const RomData& rom() const { return rom_; }
  /// The ROM buffer, to set the ROM a pass goes along (the search then continues after it).
  RomData& rom() { return rom_; }
  /// Back to the first button, on `port`; the ROM buffer is kept.
  void restart(Port& port);
  /// Back to the first button on the same port.
  void restart() { restart(*port_); }
  /// Where the last pass took the 0 branch at a discrepancy last (0: nowhere).
  std::uint8_t lastdiscrepancy() const { return lastdiscrepancy_; }
  /// The port searched.
  Port& port() const { return *port_; }
  /// Whether a pass met other answers than the pass before it on the path both took: a
  /// button arrived or left during the search, and it may have passed a newcomer by
  /// (one earlier in bus order than the buttons still to come).
  bool unsettled() const { return unsettled_; }
  /// Where the last pass met a discrepancy (buttons answered both 0 and 1): bit i-1 for
  /// position i. Together with rom() it tells which branches hold some button.
  std::uint64_t discrepancies() const;
  /// One pass on this search's port that goes `along`'s way at every bit where buttons
  /// differ, and the one answer's way elsewhere, as a search of its own: this search's
  /// cursor, ROM buffer and unsettled() stay as they were. Its rom() is what it found,
  /// status() as after next() (ok, nopresence, notselected, garbled for family 00h).
  Search directed(const RomData& along) const;

 private:
  Port* port_;
  RomData rom_{};
  std::uint8_t lastdiscrepancy_ = 0;
  bool last_ = false;
  bool started_ = false;
  int backsteps_ = 0;
  RomData previous_{};
  Status status_ = Status::ok;
  // The last pass's answers by bit position (bit i-1 for position i), and how far it got.
  std::uint64_t bits_ = 0;
  std::uint64_t complements_ = 0;
  int answered_ = 0;
  bool unsettled_ = false;
};

}  // namespace buslink
