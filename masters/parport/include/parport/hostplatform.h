// SPDX-License-Identifier: MIT
// What every backend that runs on the host's clock serves alike: timer counter 0, the
// interrupt flag and the busy loop (HostTiming), and real-time scheduling while its
// adapter is open. Each backend serves only its ports' registers.
#pragma once

#include <cstdint>
#include <optional>

#include "zebkit/buslink/platform.h"
#include "parport/hosttime.h"
#include "parport/realtime.h"

namespace parport {

class HostPlatform : public buslink::Platform {
 public:
  std::uint8_t in(std::uint16_t address) final {
    return HostTiming::serves(address) ? timing_.in(address) : portin(address);
  }
  void out(std::uint16_t address, std::uint8_t value) final {
    if (HostTiming::serves(address)) timing_.out(address, value);
    else portout(address, value);
  }
  bool interruptsenabled() final { return timing_.interruptsenabled(); }
  void maskinterrupts() final { timing_.maskinterrupts(); }
  void unmaskinterrupts() final { timing_.unmaskinterrupts(); }
  void spin(std::uint64_t iterations) final { timing_.spin(iterations); }

 protected:
  // `timer` serves counter 0, `loop` paces the busy loop.
  HostPlatform(Clock& timer, Clock& loop) : timing_(timer, loop) {}

  // Any other I/O address: the ports' registers, or nothing (FFh).
  virtual std::uint8_t portin(std::uint16_t address) = 0;
  virtual void portout(std::uint16_t address, std::uint8_t value) = 0;

  // Real-time scheduling from the first call until giverealtime or the end.
  void takerealtime() {
    if (!realtime_) realtime_.emplace();
  }
  void giverealtime() { realtime_.reset(); }

 private:
  HostTiming timing_;
  std::optional<RealTime> realtime_;
};

}  // namespace parport
