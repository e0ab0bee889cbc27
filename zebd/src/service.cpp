// SPDX-License-Identifier: MIT
#include "service.h"

#include "zebkit/buslink/selected.h"

namespace zebd {

namespace {

using nlohmann::json;

zebkit::Rom romof(const Request& request) { return zebkit::Rom(*request.rom); }

std::string hex(std::span<const std::uint8_t> bytes) { return hextext(bytes.data(), bytes.size()); }

// Runs `body(port)` on the port asked for, else where the button answered last, else where
// a locate finds it; a remembered port it no longer answers on is forgotten and looked for.
template <typename Body>
json onport(zebkit::Bus& bus, const Request& request, Remembered& remembered, Body body) {
  if (request.port != 0) return body(request.port);
  const zebkit::Rom rom = romof(request);
  const auto known = remembered.ports.find(rom.bytes());
  if (known != remembered.ports.end()) {
    try {
      return body(known->second);
    } catch (const zebkit::Error& error) {
      if (error.kind() != zebkit::ErrorKind::notfound && error.kind() != zebkit::ErrorKind::noadapter) throw;
      remembered.ports.erase(rom.bytes());
    }
  }
  const int port = bus.locate(rom);
  remembered.ports[rom.bytes()] = port;
  return body(port);
}

// The memory of a clock or memory button as one range; wrongfamily for another.
template <typename Body>
json onmemory(zebkit::Session& session, const zebkit::Rom& rom, Body body) {
  if (zebkit::isclockfamily(rom.family())) {
    zebkit::ClockButton button(session, rom);
    return body(static_cast<zebkit::PagedMemory&>(button));
  }
  zebkit::MemoryButton button(session, rom);
  return body(static_cast<zebkit::PagedMemory&>(button));
}

json readpages(zebkit::Session& session, const Request& request) {
  const zebkit::Rom rom = romof(request);
  std::vector<std::uint8_t> data;
  data.reserve(static_cast<std::size_t>(request.count) * 32);
  bool overdrive = false;
  if (zebkit::isclockfamily(rom.family())) {
    zebkit::ClockButton button(session, rom);
    if (request.page + request.count > 17)
      throw zebkit::Error(zebkit::ErrorKind::badargument, "a " + rom.familyname() + " has pages 0 to 16");
    for (int page = request.page; page < request.page + request.count; ++page) {
      const zebkit::Page read = button.readpage(page);
      data.insert(data.end(), read.begin(), read.end());
    }
  } else {
    zebkit::MemoryButton button(session, rom);
    for (int page = request.page; page < request.page + request.count; ++page) {
      const zebkit::Page read = button.readpage(page);
      data.insert(data.end(), read.begin(), read.end());
    }
    overdrive = button.overdrive();
  }
  json reply{{"port", session.port()}, {"data", hex(data)}};
  if (!zebkit::isclockfamily(rom.family())) reply["overdrive"] = overdrive;
  return reply;
}

json writepage(zebkit::Session& session, const Request& request) {
  const zebkit::Rom rom = romof(request);
  const std::span<const std::uint8_t, 32> data(request.data.data(), 32);
  if (zebkit::isclockfamily(rom.family())) {
    zebkit::ClockButton(session, rom).writepage(request.page, data);
  } else {
    zebkit::MemoryButton(session, rom).writepage(request.page, data);
  }
  return {{"port", session.port()}};
}

json buttonop(zebkit::Session& session, const Request& request) {
  const zebkit::Rom rom = romof(request);
  switch (request.op) {
    case Op::read:
      return readpages(session, request);
    case Op::write:
      return writepage(session, request);
    case Op::readrange:
      return onmemory(session, rom, [&](zebkit::PagedMemory& memory) {
        const std::vector<std::uint8_t> data =
            memory.read(static_cast<std::size_t>(request.offset), static_cast<std::size_t>(request.length));
        return json{{"port", session.port()}, {"data", hex(data)}, {"overdrive", memory.overdrive()}};
      });
    case Op::writerange:
      return onmemory(session, rom, [&](zebkit::PagedMemory& memory) {
        memory.write(static_cast<std::size_t>(request.offset), request.data);
        return json{{"port", session.port()}, {"overdrive", memory.overdrive()}};
      });
    case Op::registers: {
      const zebkit::RegisterPage page = zebkit::ClockButton(session, rom).registers();
      return {{"port", session.port()}, {"registers", hex(page.bytes())}};
    }
    case Op::readclock: {
      const auto time = zebkit::ClockButton(session, rom).readclock();
      return {{"port", session.port()}, {"time", time.time_since_epoch().count()}};
    }
    case Op::writeregisters: {
      zebkit::ClockButton button(session, rom);
      zebkit::Page bytes{};
      std::copy(request.data.begin(), request.data.end(), bytes.begin());
      if (request.permanent) button.writeregisters(zebkit::RegisterPage(bytes), zebkit::confirmpermanent);
      else button.writeregisters(zebkit::RegisterPage(bytes));
      return {{"port", session.port()}};
    }
    case Op::setclock:
      zebkit::ClockButton(session, rom).setclock(std::chrono::sys_seconds(std::chrono::seconds(request.time)));
      return {{"port", session.port()}};
    case Op::readsubkey: {
      const zebkit::Subkey subkey = zebkit::SubkeyButton(session, rom).readsubkey(request.subkey, request.password);
      return {{"port", session.port()}, {"idfield", hex(subkey.id)}, {"data", hex(subkey.data)}};
    }
    case Op::writesubkey:
      zebkit::SubkeyButton(session, rom)
          .writesubkey(request.subkey, request.idfield, request.password,
                       std::span<const std::uint8_t, 48>(request.data.data(), 48));
      return {{"port", session.port()}};
    case Op::readscratchpad:
      return {{"port", session.port()}, {"data", hex(zebkit::SubkeyButton(session, rom).readscratchpad())}};
    default:
      throw zebkit::Error(zebkit::ErrorKind::badargument, std::string(opname(request.op)) + " is not a button operation");
  }
}

// Whether `port` has an adapter, opened afresh when not known or when it had none a while ago.
bool hasadapter(zebkit::Bus& bus, int port, Remembered& remembered) {
  const auto now = std::chrono::steady_clock::now();
  if (remembered.adapter[port] && (*remembered.adapter[port] || now - remembered.lookedat[port] < adapterrecheck))
    return *remembered.adapter[port];
  const bool adapter = bus.session(port).adapter();
  remembered.adapter[port] = adapter;
  remembered.lookedat[port] = now;
  return adapter;
}

// Reset, the button selected by replaying the search along its ROM (so a button that is not
// there is told, not written to blind), the bytes sent, then as many read (FFh slots).
json sequence(zebkit::Bus& bus, const Request& request) {
  const zebkit::Rom rom = romof(request);
  const std::string where = "sequence on button " + rom.text() + ", port " + std::to_string(request.port);
  zebkit::Session session = bus.session(request.port);
  if (!session.adapter()) throw zebkit::Error(zebkit::ErrorKind::noadapter, where + ": no KT8030 adapter answers");
  buslink::Status why = buslink::Status::ok;
  std::optional<buslink::Selected> selected = buslink::Selected::replay(session.master(), rom.bytes(), &why);
  if (!selected) {
    if (why == buslink::Status::nopresence || why == buslink::Status::notselected)
      throw zebkit::Error(zebkit::ErrorKind::notfound, where + ": the button does not answer");
    throw zebkit::Error(zebkit::ErrorKind::stoppedanswering, where + ": " + std::string(buslink::statusname(why)));
  }
  for (const std::uint8_t byte : request.data) selected->byte(byte);
  std::vector<std::uint8_t> read;
  for (int i = 0; i < request.count; ++i) read.push_back(selected->byte(0xFF));
  if (selected->status() != buslink::Status::ok)
    throw zebkit::Error(zebkit::ErrorKind::stoppedanswering,
                        where + ": " + std::string(buslink::statusname(selected->status())));
  return {{"port", request.port}, {"data", hex(read)}};
}

}  // namespace

// A raw sequence may write anything: it is logged as a write is.
bool writes(Op op) {
  return op == Op::write || op == Op::writerange || op == Op::writeregisters || op == Op::setclock || op == Op::writesubkey ||
         op == Op::sequence;
}

std::string describe(const Request& request) {
  std::string text(opname(request.op));
  switch (request.op) {
    case Op::read:
      text += " page " + std::to_string(request.page);
      if (request.count > 1) text += " to " + std::to_string(request.page + request.count - 1);
      break;
    case Op::write:
      text += " page " + std::to_string(request.page);
      break;
    case Op::readrange:
    case Op::writerange:
      text += " of " + std::to_string(request.op == Op::readrange ? request.length : static_cast<int>(request.data.size())) +
              " bytes from " + std::to_string(request.offset);
      break;
    case Op::readsubkey:
    case Op::writesubkey:
      text += " " + std::to_string(request.subkey);
      break;
    case Op::setclock:
      text += " to " + std::to_string(request.time);
      break;
    case Op::survey:
    case Op::lease:
    case Op::release:
      if (request.port != 0) text += " port " + std::to_string(request.port);
      break;
    default:
      break;
  }
  if (request.rom) text += " of " + romof(request).text();
  if (request.rom && request.port != 0) text += " on port " + std::to_string(request.port);
  return text;
}

std::vector<PortView> surveyports(zebkit::Bus& bus, int port) {
  std::vector<PortView> ports;
  for (int at = zebkit::firstport; at <= zebkit::lastport; ++at) {
    if (port != 0 && at != port) continue;
    zebkit::Session session = bus.session(at);
    ports.push_back({at, session.adapter(), session.survey()});
  }
  return ports;
}

nlohmann::json surveyjson(const std::vector<PortView>& ports) {
  json list = json::array();
  for (const PortView& view : ports) {
    json roms = json::array();
    for (const zebkit::Rom& rom : view.roms) roms.push_back(rom.text());
    list.push_back({{"port", view.port}, {"adapter", view.adapter}, {"roms", roms}});
  }
  return {{"ports", list}};
}

nlohmann::json runrequest(zebkit::Bus& bus, const Request& request, Remembered& remembered) {
  switch (request.op) {
    case Op::survey: {
      const std::vector<PortView> ports = surveyports(bus, request.port);
      const auto now = std::chrono::steady_clock::now();
      for (const PortView& view : ports) {
        remembered.adapter[view.port] = view.adapter;
        remembered.lookedat[view.port] = now;
        for (const zebkit::Rom& rom : view.roms) remembered.ports[rom.bytes()] = view.port;
      }
      return surveyjson(ports);
    }
    case Op::ports: {
      json list = json::array();
      for (int port = zebkit::firstport; port <= zebkit::lastport; ++port)
        list.push_back({{"port", port}, {"adapter", hasadapter(bus, port, remembered)}});
      return {{"ports", list}};
    }
    case Op::locate:
      return onport(bus, request, remembered, [&](int port) {
        zebkit::Session session = bus.session(port);
        if (!session.adapter() || !session.present(romof(request)))
          throw zebkit::Error(zebkit::ErrorKind::notfound, "no button " + romof(request).text() + " on port " +
                                                               std::to_string(port));
        return json{{"port", port}};
      });
    case Op::present: {
      zebkit::Session session = bus.session(request.port);
      const bool there = session.adapter() && session.present(romof(request));
      if (there) remembered.ports[*request.rom] = request.port;
      return {{"port", request.port}, {"present", there}};
    }
    case Op::sequence:
      return sequence(bus, request);
    default:
      return onport(bus, request, remembered, [&](int port) {
        zebkit::Session session = bus.session(port);
        return buttonop(session, request);
      });
  }
}

}  // namespace zebd
