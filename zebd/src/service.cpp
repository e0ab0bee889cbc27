// SPDX-License-Identifier: MIT
#include "service.h"

#include "zebkit/buslink/selected.h"

namespace zebd {

namespace {

using nlohmann::json;

zebkit::Rom romof(const Request& request) { return zebkit::Rom(*request.rom); }

// The port asked for, or the one a survey finds the button on.
int portof(zebkit::Bus& bus, const Request& request) {
  return request.port != 0 ? request.port : bus.locate(romof(request));
}

std::string hex(std::span<const std::uint8_t> bytes) { return hextext(bytes.data(), bytes.size()); }

json readpages(zebkit::Bus& bus, const Request& request) {
  const zebkit::Rom rom = romof(request);
  const int port = portof(bus, request);
  zebkit::Session session = bus.session(port);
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
  json reply{{"port", port}, {"data", hex(data)}};
  if (!zebkit::isclockfamily(rom.family())) reply["overdrive"] = overdrive;
  return reply;
}

json writepage(zebkit::Bus& bus, const Request& request) {
  const zebkit::Rom rom = romof(request);
  const int port = portof(bus, request);
  zebkit::Session session = bus.session(port);
  const std::span<const std::uint8_t, 32> data(request.data.data(), 32);
  if (zebkit::isclockfamily(rom.family())) {
    zebkit::ClockButton(session, rom).writepage(request.page, data);
  } else {
    zebkit::MemoryButton(session, rom).writepage(request.page, data);
  }
  return {{"port", port}};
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
  return op == Op::write || op == Op::writeregisters || op == Op::setclock || op == Op::writesubkey ||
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

nlohmann::json runrequest(zebkit::Bus& bus, const Request& request) {
  switch (request.op) {
    case Op::survey:
      return surveyjson(surveyports(bus, request.port));
    case Op::read:
      return readpages(bus, request);
    case Op::write:
      return writepage(bus, request);
    case Op::registers: {
      const int port = portof(bus, request);
      zebkit::Session session = bus.session(port);
      const zebkit::RegisterPage page = zebkit::ClockButton(session, romof(request)).registers();
      return {{"port", port}, {"registers", hex(page.bytes())}};
    }
    case Op::writeregisters: {
      const int port = portof(bus, request);
      zebkit::Session session = bus.session(port);
      zebkit::ClockButton button(session, romof(request));
      zebkit::Page bytes{};
      std::copy(request.data.begin(), request.data.end(), bytes.begin());
      if (request.permanent) button.writeregisters(zebkit::RegisterPage(bytes), zebkit::confirmpermanent);
      else button.writeregisters(zebkit::RegisterPage(bytes));
      return {{"port", port}};
    }
    case Op::setclock: {
      const int port = portof(bus, request);
      zebkit::Session session = bus.session(port);
      zebkit::ClockButton(session, romof(request)).setclock(std::chrono::sys_seconds(std::chrono::seconds(request.time)));
      return {{"port", port}};
    }
    case Op::readsubkey: {
      const int port = portof(bus, request);
      zebkit::Session session = bus.session(port);
      const zebkit::Subkey subkey = zebkit::SubkeyButton(session, romof(request)).readsubkey(request.subkey, request.password);
      return {{"port", port}, {"idfield", hex(subkey.id)}, {"data", hex(subkey.data)}};
    }
    case Op::writesubkey: {
      const int port = portof(bus, request);
      zebkit::Session session = bus.session(port);
      zebkit::SubkeyButton(session, romof(request))
          .writesubkey(request.subkey, request.idfield, request.password, std::span<const std::uint8_t, 48>(request.data.data(), 48));
      return {{"port", port}};
    }
    case Op::sequence:
      return sequence(bus, request);
    default:
      throw zebkit::Error(zebkit::ErrorKind::badargument, std::string(opname(request.op)) + " is not a bus operation");
  }
}

}  // namespace zebd
