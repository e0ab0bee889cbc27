// SPDX-License-Identifier: MIT
#include "parport/rawio.h"

#include <cerrno>
#include <cstdio>

#include "boundary/adapter.h"
#include "zebkit/buslink/types.h"
#include "advice.h"

#if ZEBKIT_HAVE_SYS_IO
#include <sys/io.h>
#endif

namespace parport {

namespace {
constexpr unsigned long registers = 3;  // data, status, control

// The end is inclusive, hence the minus one: base 378h gives "I/O ports 378h-37Ah".
std::string range(std::uint16_t base) {
  char text[32];
  std::snprintf(text, sizeof text, "I/O ports %Xh-%Xh", base, static_cast<unsigned>(base + registers - 1));
  return text;
}
}  // namespace

Rawio::Rawio() : HostPlatform(monotonicclock(), loopclock()) {}

// Guards portin and portout: x86 Linux raises SIGSEGV on a port access the thread has no
// permission for, so other addresses must never reach inb or outb.
bool Rawio::isport(std::uint16_t address) { return buslink::adapter::portregister(address).has_value(); }

#if ZEBKIT_HAVE_SYS_IO

buslink::Opened<std::unique_ptr<Rawio>> Rawio::open(bool realtime) {
  for (std::size_t i = 0; i < std::size(buslink::porttable); ++i) {
    if (ioperm(buslink::porttable[i], registers, 1) != 0) {
      // Saved first, because the ioperm calls that undo the earlier grants may overwrite errno.
      const int failure = errno;
      for (std::size_t j = 0; j < i; ++j) ioperm(buslink::porttable[j], registers, 0);
      return buslink::Opened<std::unique_ptr<Rawio>>::refused("rawio: " + advice(failure, range(buslink::porttable[i])));
    }
  }
  // Built only once every grant has succeeded, since the destructor takes all of them back.
  std::unique_ptr<Rawio> rawio(new Rawio());
  if (realtime) rawio->takerealtime();
  return rawio;
}

Rawio::~Rawio() {
  giverealtime();
  // ioperm changes the calling thread's permissions, so this must run on the thread that called
  // open().
  for (std::uint16_t base : buslink::porttable) ioperm(base, registers, 0);
}

std::uint8_t Rawio::portin(std::uint16_t address) { return isport(address) ? inb(address) : 0xFF; }

void Rawio::portout(std::uint16_t address, std::uint8_t value) {
  // Linux's outb takes the value first and the port second.
  if (isport(address)) outb(value, address);
}

#else

buslink::Opened<std::unique_ptr<Rawio>> Rawio::open(bool) {
  return buslink::Opened<std::unique_ptr<Rawio>>::refused(
      "rawio: direct port I/O needs x86 Linux; this build has none, use ZEB_BUS=parport");
}

Rawio::~Rawio() = default;
std::uint8_t Rawio::portin(std::uint16_t) { return 0xFF; }
void Rawio::portout(std::uint16_t, std::uint8_t) {}

#endif

}  // namespace parport
