// SPDX-License-Identifier: MIT
#include "parport/parport.h"

#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include "boundary/adapter.h"
#include "zebkit/buslink/types.h"
#include "advice.h"

namespace parport {

namespace {

using buslink::adapter::controloffset;
using buslink::adapter::dataoffset;
using buslink::adapter::statusoffset;

// ppdev passes control bits 0-3 (strobe, autofeed, init, select-in) to and from
// the register as they are, with no inversion. It shows nothing of bits 4-7 and
// writes none of them: bit 4, the port's interrupt enable, is the kernel's, and
// bit 5, the data direction, has an ioctl of its own.
constexpr std::uint8_t controllines = 0x0F;
constexpr std::uint8_t controlreverse = 0x20;

std::string hexaddress(std::uint16_t address) {
  char text[8];
  std::snprintf(text, sizeof text, "%Xh", address);
  return text;
}

// The kernel writes base-addr as "BASE\tBASE_HI\n" in decimal; take hex with 0x too.
std::optional<unsigned long> firstnumber(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string word;
  if (!(in >> word) || word.empty()) return std::nullopt;
  int radix = 10;
  std::size_t start = 0;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    radix = 16;
    start = 2;
  }
  try {
    std::size_t used = 0;
    const unsigned long value = std::stoul(word.substr(start), &used, radix);
    if (start + used != word.size()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

buslink::Opened<std::string> findparport(std::uint16_t base, const std::filesystem::path& proc,
                                         const std::filesystem::path& dev) {
  std::error_code error;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(proc, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  // Lowest port number first should two entries ever claim one address.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (const std::string& name : names) {
    const auto address = firstnumber(proc / name / "base-addr");
    if (address && *address == base) return (dev / name).string();
  }
  const std::string missing = "parport: no parallel port at " + hexaddress(base);
  std::error_code notthere;
  if (std::filesystem::is_directory(proc, notthere))
    return buslink::Opened<std::string>::refused(missing + " (no port in " + proc.string() + " has that base address)");
  return buslink::Opened<std::string>::refused(missing + " (the kernel lists none in " + proc.string() +
                                               "; load parport_pc and ppdev)");
}

buslink::Opened<std::unique_ptr<Parport>> Parport::open(const ParportSetup& setup) {
  PpdevCalls& calls = setup.calls != nullptr ? *setup.calls : systemppdev();
  Clock& timer = setup.clock != nullptr ? *setup.clock : monotonicclock();
  Clock& loop = setup.clock != nullptr ? *setup.clock : loopclock();
  return std::unique_ptr<Parport>(new Parport(calls, timer, loop, setup));
}

Parport::Parport(PpdevCalls& calls, Clock& timer, Clock& loop, const ParportSetup& setup)
    : HostPlatform(timer, loop),
      calls_(calls),
      tell_(setup.tell),
      proc_(setup.proc),
      dev_(setup.dev),
      wantrealtime_(setup.realtime) {
  for (std::size_t i = 0; i < ports_.size(); ++i) ports_[i].base = buslink::porttable[i];
}

void Parport::tell(const std::string& line) const {
  if (tell_) tell_(line);
}

Parport::~Parport() {
  for (Port& port : ports_) {
    if (port.state != PortState::claimed) continue;
    calls_.ioctl(port.fd, PPRELEASE, nullptr);
    calls_.close(port.fd);
  }
}

Parport::Port* Parport::portat(std::uint16_t address, std::uint16_t& offset) {
  const auto where = buslink::adapter::portregister(address);
  if (!where) return nullptr;
  offset = where->offset;
  return &ports_[where->index];
}

bool Parport::ready(Port& port) {
  if (port.state == PortState::untried) claim(port);
  return port.state == PortState::claimed;
}

void Parport::claim(Port& port) {
  port.state = PortState::absent;
  auto device = findparport(port.base, proc_, dev_);
  if (!device) {
    tell(device.reason());
    return;
  }
  port.device = device.take();
  int fd = calls_.open(port.device);
  if (fd < 0) {
    tell("parport: " + advice(-fd, port.device));
    return;
  }
  // Exclusive where the kernel allows, so that no printer driver touches the port
  // while the adapter is in bus operation; with another driver registered on the
  // port the kernel refuses that (ENXIO) and the port is shared instead.
  int result = calls_.ioctl(fd, PPEXCL, nullptr);
  if (result == 0) result = calls_.ioctl(fd, PPCLAIM, nullptr);
  if (result == -ENXIO) {
    calls_.close(fd);
    fd = calls_.open(port.device);
    result = fd < 0 ? fd : calls_.ioctl(fd, PPCLAIM, nullptr);
  }
  if (result < 0) {
    tell("parport: " + advice(-result, port.device));
    if (fd >= 0) calls_.close(fd);
    return;
  }
  // The adapter listens to the data lines, so they must be driven.
  int forward = 0;
  calls_.ioctl(fd, PPDATADIR, &forward);
  port.fd = fd;
  port.reverse = false;
  port.state = PortState::claimed;
  if (wantrealtime_) takerealtime();
}

bool Parport::call(Port& port, unsigned long request, void* argument) {
  const int result = calls_.ioctl(port.fd, request, argument);
  if (result == 0) return true;
  // The port went away under us: say so once, and leave an empty address behind.
  tell("parport: " + advice(-result, port.device));
  calls_.ioctl(port.fd, PPRELEASE, nullptr);
  calls_.close(port.fd);
  port.fd = -1;
  port.state = PortState::absent;
  return false;
}

std::uint8_t Parport::portin(std::uint16_t address) {
  std::uint16_t offset = 0;
  Port* port = portat(address, offset);
  if (port == nullptr || !ready(*port)) return 0xFF;
  unsigned char value = 0xFF;
  switch (offset) {
    case dataoffset:
      if (!call(*port, PPRDATA, &value)) return 0xFF;
      return value;
    case statusoffset:
      if (!call(*port, PPRSTATUS, &value)) return 0xFF;
      return value;
    case controloffset:
      if (!call(*port, PPRCONTROL, &value)) return 0xFF;
      return static_cast<std::uint8_t>((value & controllines) | (port->reverse ? controlreverse : 0));
    default:
      return 0xFF;
  }
}

void Parport::portout(std::uint16_t address, std::uint8_t value) {
  std::uint16_t offset = 0;
  Port* port = portat(address, offset);
  if (port == nullptr || !ready(*port)) return;
  unsigned char byte = value;
  switch (offset) {
    case dataoffset:
      call(*port, PPWDATA, &byte);
      return;
    case controloffset: {
      const bool reverse = (value & controlreverse) != 0;
      if (reverse != port->reverse) {
        int direction = reverse ? 1 : 0;
        if (!call(*port, PPDATADIR, &direction)) return;
        port->reverse = reverse;
      }
      byte = static_cast<unsigned char>(value & controllines);
      call(*port, PPWCONTROL, &byte);
      return;
    }
    default:
      return;  // the status register takes no writes
  }
}

}  // namespace parport
