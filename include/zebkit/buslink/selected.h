// SPDX-License-Identifier: MIT
/// @file
/// A selected button: the only thing that carries content bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "zebkit/export.h"
#include "zebkit/buslink/types.h"
#include "zebkit/buslink/port.h"

/// The bus library: the link layer of a ZEB bus master, the search and the selection.
namespace buslink ZEBKIT_EXPORT {

/// One button selected on a port, for its content bytes. The port is not owned and must
/// outlive the selection; a Selected copies its ROM data.
class Selected {
 public:
  /// Selects `rom` by replaying the search along it (reset, F0h, each bit's direction from
  /// `rom`), as the programs address a button, checking that a button answered each bit of
  /// it. Nothing when none did: *why is then nopresence, notselected or the port's
  /// failure; ok with a Selected whose slots all worked, else their first failure.
  static std::optional<Selected> replay(Port& port, const RomData& rom, Status* why = nullptr);
  /// Selects `rom` by the bus's ROM match (reset, 55h, its 64 bits): 73 slots against the
  /// replay's 202, but no button answers a match, so it cannot tell whether this one is
  /// there. Nothing when no button answered the reset (*why nopresence), a slot failed, or
  /// the bus did not carry the bytes as sent (garbled: held low, or noise). For commands
  /// whose answer shows it anyway: a read whose last bit the button drove, or checked by a
  /// replay after it.
  static std::optional<Selected> match(Port& port, const RomData& rom, Status* why = nullptr);

  /// One content byte written, the byte the bus carried returned.
  std::uint8_t byte(std::uint8_t value);
  /// Content bytes that do not depend on each other's answers (a command, its address,
  /// the bytes written or the FFh of those read), in as few exchanges as the master makes
  /// them: `sent[i]` written, the byte the bus carried in `carried[i]`.
  void bytes(std::span<const std::uint8_t> sent, std::span<std::uint8_t> carried);
  /// The same selection made again (each command of a sequence starts with one); false
  /// when the button no longer answers it, or, with nothing sent and *why the failure,
  /// when a byte since the last selection failed: a select never clears a failure.
  bool reselect(Status* why = nullptr);
  /// The first failure of a byte since the selection, or ok.
  Status status() const { return status_; }

  /// The port the button is on.
  Port& port() const { return *port_; }
  /// The selected button's ROM data.
  const RomData& rom() const { return rom_; }

 private:
  friend struct Face;
  Selected(Port& port, const RomData& rom, bool echo) : port_(&port), rom_(rom), echo_(echo) {}
  // `walked`: every bit answered (the programs take that as selected, whatever the slots'
  // status); `strict`: by a button that has the ROM's bit, not merely by some button.
  static Status replaysearch(Port& port, const RomData& rom, bool& walked, bool strict);

  Port* port_;
  RomData rom_;
  // The programs' face on no valid port: bytes come back as written, nothing is sent.
  bool echo_;
  Status status_ = Status::ok;
};

/// Every button able to go to overdrive goes there (reset, 3Ch overdrive skip), and then
/// the master: ok when it reports overdrive; the reset's failure, or setspeed's.
Status gooverdrive(Port& port);

}  // namespace buslink
