// SPDX-License-Identifier: MIT
// ZEB_BUS=rawio: the parallel ports' registers reached directly with ioperm.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "boundary/opened.h"
#include "boundary/platform.h"
#include "platform/hosttime.h"
#include "platform/realtime.h"

namespace platform {

// Needs x86 Linux and root (CAP_SYS_RAWIO). The three table ports are reached as
// on a PC: an address with nothing behind it reads FFh from the bus itself. The
// kernel's own parport driver is bypassed, so nothing else may use the ports.
class Rawio final : public buslink::Platform {
 public:
  // Refused without the capability, on a kernel without ioperm, or off x86. Without
  // `realtime` the process's scheduling stays as it is.
  static buslink::Opened<std::unique_ptr<Rawio>> open(bool realtime = true);
  ~Rawio() override;
  Rawio(const Rawio&) = delete;
  Rawio& operator=(const Rawio&) = delete;

  std::uint8_t in(std::uint16_t address) override;
  void out(std::uint16_t address, std::uint8_t value) override;
  bool interruptsenabled() override { return timing_.interruptsenabled(); }
  void maskinterrupts() override { timing_.maskinterrupts(); }
  void unmaskinterrupts() override { timing_.unmaskinterrupts(); }
  void spin(std::uint64_t iterations) override { timing_.spin(iterations); }

 private:
  Rawio();
  static bool isport(std::uint16_t address);

  HostTiming timing_;
  std::optional<RealTime> realtime_;
};

}  // namespace platform
