// SPDX-License-Identifier: MIT
// ZEB_BUS=rawio: the parallel ports' registers reached directly with ioperm.
#pragma once

#include <cstdint>
#include <memory>

#include "boundary/opened.h"
#include "parport/hostplatform.h"

namespace parport {

// Needs x86 Linux and root (CAP_SYS_RAWIO). The three table ports are reached as
// on a PC: an address with nothing behind it reads FFh from the bus itself. The
// kernel's own parport driver is bypassed, so nothing else may use the ports.
class Rawio final : public HostPlatform {
 public:
  // Refused without the capability, on a kernel without ioperm, or off x86. Without
  // `realtime` the process's scheduling stays as it is.
  static buslink::Opened<std::unique_ptr<Rawio>> open(bool realtime = true);
  ~Rawio() override;
  Rawio(const Rawio&) = delete;
  Rawio& operator=(const Rawio&) = delete;

 private:
  Rawio();
  std::uint8_t portin(std::uint16_t address) override;
  void portout(std::uint16_t address, std::uint8_t value) override;
  static bool isport(std::uint16_t address);
};

}  // namespace parport
