// SPDX-License-Identifier: MIT
#include "view.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <vector>

#include "vocabulary/hex.h"
#include "sim/busfile.h"
#include "vocabulary/families.h"
#include "sim/devices/memory64k.h"
#include "sim/devices/subkey.h"

namespace zebsim {

namespace {

std::string hexbyte(std::uint8_t byte) { return sim::hextext(&byte, 1); }

std::string plural(std::size_t count, const char* one) {
  return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

bool checkvalid(const buslink::RomData& rom) { return vocabulary::crc8(std::span(rom.data(), 7)) == rom[7]; }

const char* adapterstate(const nlohmann::json* entry) {
  if (entry == nullptr) return "none";
  return entry->value("adapter", true) ? "on" : "off";
}

// Short words for the faults of a port or device entry.
std::vector<std::string> faultwords(const nlohmann::json& entry) {
  std::vector<std::string> words;
  if (!entry.contains("faults")) return words;
  const auto& faults = entry["faults"];
  if (faults.value("held_low", false)) words.push_back("held low");
  if (faults.contains("noise")) {
    const auto& noise = faults["noise"];
    std::string word = "noise, probability " + noise["probability"].dump();
    if (noise.contains("seed")) word += ", seed " + noise["seed"].dump();
    words.push_back(word);
  }
  if (faults.contains("adapter_stops_after"))
    words.push_back("adapter stops answering after " + plural(faults["adapter_stops_after"].get<std::uint64_t>(), "cycle"));
  if (faults.contains("leave_after")) {
    std::string word = "leaves after " + plural(faults["leave_after"].get<std::uint64_t>(), "slot");
    word += faults.contains("back_after")
                ? ", back " + plural(faults["back_after"].get<std::uint64_t>(), "slot") + " later"
                : ", for good";
    words.push_back(word);
  }
  if (faults.value("mute", false)) words.push_back("mute: answers the search, not its commands");
  return words;
}

std::string bracketed(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "  [" : "; ") + word;
  return text.empty() ? text : text + "]";
}

std::string portline(const nlohmann::json& document, int port) {
  const nlohmann::json* entry = portentry(document, port);
  std::string line = "port " + std::to_string(port) + " (" + portaddress(port) + "): ";
  if (entry == nullptr) return line + "nothing at this address";
  const std::size_t devices = entry->contains("devices") ? (*entry)["devices"].size() : 0;
  if (entry->value("adapter", true))
    line += "adapter, " + (devices == 0 ? std::string("no devices") : plural(devices, "device"));
  else
    line += "printer port, no adapter" + (devices == 0 ? std::string() : ", " + plural(devices, "device") + " out of reach");
  return line + bracketed(faultwords(*entry));
}

std::string deviceline(const nlohmann::json& document, const DeviceEntry& device) {
  std::string model = vocabulary::familyname(device.rom[0]);
  model.resize(std::max<std::size_t>(model.size(), 15), ' ');
  std::string line = "  " + sim::romtext(device.rom) + "  " + model + " serial " +
                     sim::hextext(device.rom.data() + 1, 6, true) + "  check " + hexbyte(device.rom[7]);
  line += checkvalid(device.rom) ? " valid"
                                 : " invalid (" + hexbyte(vocabulary::crc8(std::span(device.rom.data(), 7))) + " expected)";
  return line + bracketed(faultwords(deviceentry(document, device)));
}

}  // namespace

void showbus(std::ostream& out, const nlohmann::json& document) {
  for (int port = 1; port <= portcount; ++port) {
    out << portline(document, port) << "\n";
    for (const auto& device : portdevices(document, port)) out << deviceline(document, device) << "\n";
  }
}

nlohmann::json busjson(const nlohmann::json& document) {
  nlohmann::json ports = nlohmann::json::array();
  for (int port = 1; port <= portcount; ++port) {
    const nlohmann::json* entry = portentry(document, port);
    nlohmann::json shown = {{"port", port}, {"address", portaddress(port)}, {"adapter", adapterstate(entry)}};
    nlohmann::json devices = nlohmann::json::array();
    for (const auto& device : portdevices(document, port)) {
      const char* model = vocabulary::modelname(device.rom[0]);
      nlohmann::json item = {
          {"rom", sim::romtext(device.rom)},
          {"family", hexbyte(device.rom[0])},
          {"model", model != nullptr ? nlohmann::json(model) : nlohmann::json(nullptr)},
          {"serial", sim::hextext(device.rom.data() + 1, 6, true)},
          {"check", hexbyte(device.rom[7])},
          {"check_valid", checkvalid(device.rom)},
      };
      const auto& fields = deviceentry(document, device);
      if (fields.contains("faults")) item["faults"] = fields["faults"];
      devices.push_back(item);
    }
    shown["devices"] = devices;
    if (entry != nullptr && entry->contains("faults")) shown["faults"] = (*entry)["faults"];
    ports.push_back(shown);
  }
  return {{"ports", ports}};
}

std::string utctext(std::int64_t seconds) {
  const std::time_t at = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&at, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

namespace {

using sim::clockmemory::pagesize;

void dumpregisters(std::ostream& out, const RegisterPage& page, std::int64_t now) {
  out << "register page 16 (200h-21Fh) as it stands at " << utctext(now) << ":\n";
  vocabulary::hexdump(out, page, sim::clockmemory::registerpage, true);
  for (int byte = 0; byte < 2; ++byte) {
    out << (byte == 0 ? "status   200h = " : "control  201h = ") << hexbyte(page[byte]) << "h ";
    for (const auto& bit : registerbits) {
      if (bit.byte != byte) continue;
      const std::string name = bit.name[0] == 'X' ? "XXX" : bit.name;
      out << " " << name << ((page[byte] >> bit.bit) & 1 ? " on " : " off");
    }
    out << "\n";
  }
  char text[80];
  for (const auto& counter : counters) {
    for (int alarm = 0; alarm < 2; ++alarm) {
      const int offset = alarm ? counter.alarmoffset : counter.offset;
      const std::uint32_t value = registerword(page, offset);
      const std::string label = std::string(counter.label) + (alarm ? " alarm" : "");
      std::snprintf(text, sizeof text, "%-22s %03Xh %10u", label.c_str(), 0x200 + offset, value);
      out << text;
      // The counts are dates to 2106 here; the programs show a top bit set as 00:00:00.
      if (counter.dated) out << "  " << utctext(value) << (value >= 0x80000000u ? " (top bit set)" : "");
      out << "\n";
    }
  }
  const std::uint8_t control = page[sim::clockmemory::regcontrol];
  if ((control & sim::clockmemory::controlwp) != 0 && (control & sim::clockmemory::controlro) == 0 &&
      (page[sim::clockmemory::regstatus] & sim::clockmemory::statusflags) != 0)
    out << "write-protected with RO off and an alarm has occurred: the button reads only 1 bits\n";
}

std::vector<std::uint8_t> pagesof(const nlohmann::json& fields, int count) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * pagesize, 0);
  if (!fields.contains("pages")) return bytes;
  const auto& pages = fields["pages"];
  for (std::size_t i = 0; i < pages.size() && i < static_cast<std::size_t>(count); ++i) {
    const auto page = sim::parsehex(pages[i].get<std::string>(), pagesize, "page");
    std::copy(page.begin(), page.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i * pagesize));
  }
  return bytes;
}

void dumppages(std::ostream& out, const std::vector<std::uint8_t>& memory, std::optional<int> page, int count) {
  char text[80];
  const int digits = count * pagesize > 0x1000 ? 4 : 3;
  if (page) {
    const int start = *page * pagesize;
    std::snprintf(text, sizeof text, "page %d (%0*Xh-%0*Xh):\n", *page, digits, start, digits, start + pagesize - 1);
    out << text;
    vocabulary::hexdump(out, std::span<const std::uint8_t>(memory.data() + start, pagesize), static_cast<std::uint32_t>(start), true);
    return;
  }
  std::snprintf(text, sizeof text, "memory pages 0-%d (%0*Xh-%0*Xh):\n", count - 1, digits, 0, digits,
                count * pagesize - 1);
  out << text;
  vocabulary::hexdump(out, memory, 0, true);
}

void checkpage(std::optional<int> page, int last, const std::string& model, const char* what) {
  if (page && (*page < 0 || *page > last))
    throw Failure("a " + model + " has " + what + " 0 to " + std::to_string(last) + ", not " + std::to_string(*page));
}

void dumpsubkeys(std::ostream& out, const nlohmann::json& fields, std::optional<int> page) {
  for (int k = 0; k < sim::subkeycount; ++k) {
    if (page && *page != k) continue;
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 48> data{};
    if (fields.contains("subkeys") && static_cast<std::size_t>(k) < fields["subkeys"].size()) {
      // Only the ID and the data: the password is the secret that guards them.
      const auto& key = fields["subkeys"][k];
      sim::loadhexfield(key, "id", id.data(), id.size());
      sim::loadhexfield(key, "data", data.data(), data.size());
    }
    std::string ascii;
    for (const auto byte : id) ascii += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    out << "subkey " << k << ": id " << sim::hextext(id.data(), id.size(), true) << "  |" << ascii
        << "|  (password not shown)\n";
    vocabulary::hexdump(out, data, sim::subkeydataoffset, true);
  }
  if (!page || *page == sim::scratchsubkey) {
    std::array<std::uint8_t, sim::subkeysize> scratchpad{};
    sim::loadhexfield(fields, "scratchpad", scratchpad.data(), scratchpad.size());
    out << "scratchpad (subkey 3):\n";
    vocabulary::hexdump(out, scratchpad, 0, true);
  }
}

}  // namespace

void dumpdevice(std::ostream& out, const nlohmann::json& document, const DeviceEntry& device,
                std::optional<int> page, std::int64_t now) {
  const nlohmann::json& fields = deviceentry(document, device);
  const std::uint8_t family = device.rom[0];
  const std::string model = vocabulary::familyname(family);
  out << sim::romtext(device.rom) << "  " << model << " on port " << device.port << " ("
      << portaddress(device.port) << ")\n";
  if (isclockfamily(family)) {
    checkpage(page, sim::clockmemory::memorypages, model, "pages");
    if (!page || *page < sim::clockmemory::memorypages)
      dumppages(out, pagesof(fields, sim::clockmemory::memorypages), page, sim::clockmemory::memorypages);
    if (!page || *page == sim::clockmemory::memorypages) dumpregisters(out, registersat(fields, now), now);
  } else if (issubkeyfamily(family)) {
    checkpage(page, sim::scratchsubkey, model, "subkeys");
    dumpsubkeys(out, fields, page);
  } else if (family == memoryfamily) {
    checkpage(page, sim::memorypages - 1, model, "pages");
    dumppages(out, pagesof(fields, sim::memorypages), page, sim::memorypages);
  } else {
    if (page) throw Failure(model + " has no pages: only its ROM is modelled");
    out << "no memory modelled; overdrive " << (fields.value("overdrive", false) ? "capable" : "not capable") << "\n";
  }
}

void showfaults(std::ostream& out, const nlohmann::json& document) {
  bool any = false;
  for (int port = 1; port <= portcount; ++port) {
    const nlohmann::json* entry = portentry(document, port);
    if (entry == nullptr) continue;
    for (const auto& word : faultwords(*entry)) {
      out << "port " << port << " (" << portaddress(port) << "): " << word << "\n";
      any = true;
    }
    for (const auto& device : portdevices(document, port)) {
      for (const auto& word : faultwords(deviceentry(document, device))) {
        out << sim::romtext(device.rom) << " (" << vocabulary::familyname(device.rom[0]) << " on port " << port << "): " << word
            << "\n";
        any = true;
      }
    }
  }
  if (!any) out << "no faults\n";
}

}  // namespace zebsim
