// SPDX-License-Identifier: MIT
// ZEB_BUS=parport: the adapter on a real parallel port through Linux ppdev.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string>

#include "boundary/opened.h"
#include "parport/hostplatform.h"
#include "parport/ppdev.h"

namespace parport {

// The ppdev device (under `dev`) of the port whose base address is `base`, found
// through the kernel's per-port entries under `proc`; refused when no port has it.
buslink::Opened<std::string> findparport(std::uint16_t base, const std::filesystem::path& proc,
                                         const std::filesystem::path& dev);

struct ParportSetup {
  PpdevCalls* calls = nullptr;          // the system's when empty
  Clock* clock = nullptr;               // counter 0's and the loop's; the host's when empty
  // Where a port that cannot serve is told, one line each (no newline); nowhere when empty.
  std::function<void(const std::string& line)> tell;
  std::filesystem::path proc = "/proc/sys/dev/parport";
  std::filesystem::path dev = "/dev";
  bool realtime = true;
};

// Each table address is served by the ppdev port with that base address, opened
// and claimed on its first access and released when the backend ends. An address
// without a usable port reads FFh, as an empty I/O address does on a PC, and one
// line told says why.
class Parport final : public HostPlatform {
 public:
  // Never refused: each port is opened on its first access, and one that cannot be is an
  // empty address with its line told, so the other ports still serve.
  static buslink::Opened<std::unique_ptr<Parport>> open(const ParportSetup& setup = {});
  ~Parport() override;
  Parport(const Parport&) = delete;
  Parport& operator=(const Parport&) = delete;

 private:
  enum class PortState { untried, claimed, absent };
  struct Port {
    std::uint16_t base = 0;
    PortState state = PortState::untried;
    std::string device;
    int fd = -1;
    bool reverse = false;  // control bit 5: data lines read instead of driven
  };

  std::uint8_t portin(std::uint16_t address) override;
  void portout(std::uint16_t address, std::uint8_t value) override;

  Parport(PpdevCalls& calls, Clock& timer, Clock& loop, const ParportSetup& setup);
  void tell(const std::string& line) const;
  Port* portat(std::uint16_t address, std::uint16_t& offset);
  bool ready(Port& port);
  void claim(Port& port);
  bool call(Port& port, unsigned long request, void* argument);

  PpdevCalls& calls_;
  std::function<void(const std::string& line)> tell_;
  std::filesystem::path proc_;
  std::filesystem::path dev_;
  bool wantrealtime_;
  std::array<Port, 3> ports_;
};

}  // namespace parport
