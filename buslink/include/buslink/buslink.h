// SPDX-License-Identifier: MIT
// The bus library's plain functions, as the programs call them: one default link per
// process (bound by startrun), its current port, one ROM buffer and one selection.
// For several buses, or threads, use Link, Port, Search and Selected directly.
#pragma once

#include <cstdint>
#include <optional>

#include "boundary/platform.h"
#include "boundary/types.h"
#include "buslink/selected.h"

namespace buslink {

class Link;

// One byte truth value: 1 true, 0 false.
using Truth = std::uint8_t;

// Makes `link` the default link (it must outlive its use here) and puts every field of
// the plain functions at its initial value; startrun(Platform&) makes a KT8030 link of
// its own over the platform.
void startrun(Link& link);

// Adapter link layer.
Truth portselect(PortNumber port);
Truth portok();
Truth keyopen();
Truth keyclose();
Truth busreset();
std::uint8_t xferbit(std::uint8_t bit);
std::uint8_t rawbyte(std::uint8_t value);
Truth overdriveon();
Truth overdriveoff();

// Search and selection.
Truth zebcheck();
Truth searchfirst();
Truth searchnext();
Truth selectdevice();
std::uint8_t xferbyte(std::uint8_t value);
// The library's own ROM buffer: it changes with every search pass.
const RomData& romimage();

// selectdevice, giving the selection as an object: nothing when selectdevice gives 0.
// Its bytes behave as xferbyte's: on no valid port they come back as written.
std::optional<Selected> selectcurrent();

}  // namespace buslink
