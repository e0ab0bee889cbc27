// SPDX-License-Identifier: MIT
/// @file
/// The bus library's plain functions, as the programs call them: one default link per
/// process (bound by startrun), its current port, one ROM buffer and one selection.
/// For several buses, or threads, use Link, Port, Search and Selected directly.
///
/// None of these functions throws or ends the process; a failure shows as a 0.
#pragma once

#include <cstdint>
#include <optional>

#include "zebkit/export.h"
#include "zebkit/buslink/platform.h"
#include "zebkit/buslink/types.h"
#include "zebkit/buslink/selected.h"

/// The bus library: the link layer of a ZEB bus master, the search and the selection.
namespace buslink ZEBKIT_EXPORT {

class Link;

/// One byte truth value: 1 true, 0 false.
using Truth = std::uint8_t;

/// Makes `link` the default link and puts every field of the plain functions at its
/// initial value (port 1, no search, no selection). The link is not owned: it must outlive
/// every call here until the next startrun. startrun(Platform&) instead makes a KT8030
/// link of its own over the platform.
void startrun(Link& link);

/// @name Adapter link layer
/// The current port's adapter. Each call acts on the port that portselect chose last;
/// before any startrun, on a port with no master behind it (no reset answers, slots fail).
///@{

/// Makes `port` (1 to 3, LPT1 to LPT3) the current port and forgets the search and the
/// selection. 1 when the link has a master on that port; 0 otherwise, and the calls
/// that follow then act on port 1's master, as the programs have always relied on.
Truth portselect(PortNumber port);
/// What the last portselect answered.
Truth portok();
/// Puts the current port's adapter into bus operation. Always 1: whether the adapter
/// answers shows in the search that follows (a port without one finds no button).
Truth keyopen();
/// Takes the adapter out of bus operation again; always 1.
Truth keyclose();
/// A reset pulse: 1 when a button answered it with a presence pulse, 0 when none did or
/// the adapter did not complete it.
Truth busreset();
/// One time slot writing `bit` (0 or 1); a 1 lets the buttons answer, so the bit the bus
/// carried comes back (1 on an idle bus or a failed slot).
std::uint8_t xferbit(std::uint8_t bit);
/// Eight time slots, least significant bit first, with no check of a selection: the byte
/// the bus carried.
std::uint8_t rawbyte(std::uint8_t value);
/// A reset and the overdrive skip command (3Ch), then the adapter to overdrive speed: 1
/// when it reports overdrive, 0 when no button answered the reset or the adapter stayed
/// at normal speed.
Truth overdriveon();
/// The adapter back to normal speed. 1 when it still reports overdrive afterwards, 0 once
/// it is at normal speed.
Truth overdriveoff();
///@}

/// @name Search and selection
/// One search over the current port's buttons, in bus order, and the selection of the
/// button it last found; the ROM data are in romimage().
///@{

/// Kept for the programs' sequence after keyopen; always 1 (the search tells whether an
/// adapter answers).
Truth zebcheck();
/// The first button in bus order: 1 with its ROM data in romimage(); 0 when no button
/// answers, the port is not valid, or the bus is held low (family 00h).
Truth searchfirst();
/// The next button after the one found last: 1 with its ROM data in romimage(); 0 after
/// the last one (the search then starts over) and as searchfirst gives 0.
Truth searchnext();
/// Selects the button whose ROM data romimage() holds, by replaying the search along it:
/// 1 when a button answered every bit, 0 otherwise. xferbyte talks to it afterwards.
Truth selectdevice();
/// One content byte to and from the selected button: the byte the bus carried. With no
/// valid port or no selection nothing goes on the bus and `value` comes back as written.
std::uint8_t xferbyte(std::uint8_t value);
/// The library's own ROM buffer: it changes with every search pass, so copy it to keep a
/// button's ROM data. The reference stays valid for the whole process.
const RomData& romimage();

/// selectdevice, giving the selection as an object: nothing when selectdevice gives 0.
/// Its bytes behave as xferbyte's: on no valid port they come back as written.
std::optional<Selected> selectcurrent();
///@}

}  // namespace buslink
