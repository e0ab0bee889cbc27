// SPDX-License-Identifier: MIT
// The values: ports, ROMs, what a survey finds, the clock's register page, save losses.
#include <pybind11/chrono.h>
#include <pybind11/stl.h>

#include <cstring>

#include "objects.h"
#include "values.h"

namespace zebkitpython {

namespace {

zebkit::Error badargument(const std::string& message) { return zebkit::Error(zebkit::ErrorKind::badargument, message); }

std::string typename_(const py::handle& value) { return py::str(py::type::of(value).attr("__name__")); }

py::object datetimeclass() { return py::module_::import("datetime").attr("datetime"); }
py::object utc() { return py::module_::import("datetime").attr("timezone").attr("utc"); }

}  // namespace

std::string utf8(const py::handle& value, const std::string& what) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  if (text == nullptr) {
    // A lone surrogate, as os.fsdecode makes of bytes that are not UTF-8: no text to send.
    PyErr_Clear();
    throw badargument(what + " holds a character that UTF-8 cannot carry (a lone surrogate)");
  }
  return std::string(text, static_cast<std::size_t>(size));
}

int portnumber(const py::handle& port) {
  if (py::isinstance<Port>(port)) return port.cast<Port>().number;
  if (!PyLong_Check(port.ptr())) throw py::type_error("a port is an int or a Port, not " + typename_(port));
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(port.ptr(), &overflow);
  if (overflow != 0 || number < zebkit::firstport || number > zebkit::lastport)
    throw badargument("port " + std::string(py::str(port)) + ": ports are 1 to 3");
  return static_cast<int>(number);
}

py::bytes asbytes(std::span<const std::uint8_t> bytes) {
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

py::object todatetime(std::chrono::sys_seconds time) {
  return datetimeclass().attr("fromtimestamp")(time.time_since_epoch().count(), utc());
}

std::chrono::sys_seconds fromdatetime(const py::object& time) {
  if (!py::isinstance(time, datetimeclass())) throw py::type_error("a datetime is needed, not " + std::string(py::str(py::type::of(time).attr("__name__"))));
  if (time.attr("utcoffset")().is_none())
    throw badargument("the datetime " + std::string(py::str(time)) + " has no timezone; give one (datetime.timezone.utc)");
  // Whole seconds, by integer arithmetic: a float timestamp would round.
  py::object epoch = datetimeclass()(1970, 1, 1, py::arg("tzinfo") = utc());
  py::object second = py::module_::import("datetime").attr("timedelta")(py::arg("seconds") = 1);
  return std::chrono::sys_seconds(std::chrono::seconds(
      (time.attr("__sub__")(epoch)).attr("__floordiv__")(second).cast<std::int64_t>()));
}

namespace {

zebkit::Bit tobit(const py::object& value) {
  if (py::isinstance<py::str>(value)) {
    const std::string name = utf8(value, "a register bit's name");
    const std::optional<zebkit::Bit> bit = zebkit::findbit(name);
    if (!bit) throw badargument("no register bit named '" + name + "'");
    return *bit;
  }
  if (!py::isinstance<zebkit::Bit>(value)) throw py::type_error("a register bit is a Bit or its name, not " + typename_(value));
  return value.cast<zebkit::Bit>();
}

}  // namespace

std::vector<std::uint8_t> fieldbytes(const py::object& value, std::size_t size, const std::string& what) {
  std::vector<std::uint8_t> bytes;
  if (py::isinstance<py::str>(value)) {
    const std::string text = utf8(value, what);
    bytes.assign(text.begin(), text.end());
  } else {
    if (!PyObject_CheckBuffer(value.ptr()))
      throw py::type_error(what + " must be bytes-like or str, not " + std::string(py::str(py::type::of(value).attr("__name__"))));
    const py::buffer_info info = py::reinterpret_borrow<py::buffer>(value).request();
    const auto length = static_cast<std::size_t>(info.size * info.itemsize);
    if (info.ndim > 1 && info.strides.back() != info.itemsize)
      throw badargument(what + " must be contiguous bytes");
    bytes.resize(length);
    if (length > 0) std::memcpy(bytes.data(), info.ptr, length);
  }
  if (bytes.size() > size)
    throw badargument(what + " is " + std::to_string(bytes.size()) + " bytes; it holds " + std::to_string(size));
  bytes.resize(size, 0);
  return bytes;
}

Port::Port(int number) : number(number) { zebkit::portaddress(number); }

Port Port::parse(std::string text) {
  std::string word;
  for (char c : text)
    if (c != ' ') word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (word.rfind("lpt", 0) == 0) word.erase(0, 3);
  for (int port = zebkit::firstport; port <= zebkit::lastport; ++port) {
    std::string address = zebkit::portaddress(port);
    for (char& c : address) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == std::to_string(port) || word == address) return Port(port);
  }
  throw badargument("'" + text + "' is no port: ports are 1 to 3, LPT1 to LPT3, " + zebkit::portaddress(1) + ", " +
                    zebkit::portaddress(2) + " or " + zebkit::portaddress(3));
}

std::string Port::text() const { return "port " + std::to_string(number) + " (" + zebkit::portaddress(number) + ")"; }

zebkit::Rom romfrom(const py::object& value) {
  if (py::isinstance<py::str>(value)) return zebkit::Rom::parse(utf8(value, "a ROM"));
  const std::vector<std::uint8_t> given = fieldbytes(value, 8, "a ROM");
  // fieldbytes pads: count what was given.
  const std::size_t length = py::len(value);
  std::array<std::uint8_t, 8> bytes{};
  std::copy(given.begin(), given.end(), bytes.begin());
  if (length == 7) bytes[7] = zebkit::crc8(std::span(bytes).first(7));
  else if (length != 8) throw badargument("a ROM is 7 or 8 bytes, not " + std::to_string(length));
  return zebkit::Rom(bytes);
}

void definevalues(py::module_& module) {
  py::class_<Port>(module, "Port",
                   "A port: 1 to 3 are LPT1 to LPT3 at 378h, 278h and 3BCh. Compares equal to its number.")
      .def(py::init<int>(), py::arg("number"), "The port of a number 1 to 3; BadArgumentError otherwise.")
      .def_static("parse", &Port::parse, py::arg("text"), "A port from \"2\", \"LPT2\" or \"278h\" (any case).")
      .def_property_readonly("number", [](const Port& port) { return port.number; }, "1 to 3.")
      .def_property_readonly("address", [](const Port& port) { return zebkit::portaddress(port.number); },
                             "The table address as the programs print it: \"378h\".")
      .def("__int__", [](const Port& port) { return port.number; })
      .def("__index__", [](const Port& port) { return port.number; })
      .def("__str__", &Port::text)
      .def("__repr__", [](const Port& port) { return "Port(" + std::to_string(port.number) + ")"; })
      .def("__hash__", [](const Port& port) { return py::hash(py::int_(port.number)); })
      .def("__eq__", [](const Port& port, const Port& other) { return port.number == other.number; })
      .def("__eq__", [](const Port& port, int other) { return port.number == other; })
      .def("__lt__", [](const Port& port, const Port& other) { return port.number < other.number; });

  py::class_<zebkit::Rom>(module, "Rom",
                          "A button's 8-byte ROM data in bus order: family, 6 serial bytes, check byte.\n"
                          "str() gives it as the programs print it: \"04 3C 1A 00 00 00 00 A5\".")
      .def("json", [](const zebkit::Rom& rom) { return jsontext(zebkit::buttonjson(rom)); },
           "The button as one line of JSON, as zeb list --json prints it:\n"
           "{\"rom\", \"family\", \"model\", \"serial\", \"check\", \"check_valid\"}.")
      .def(py::init(&romfrom), py::arg("value"),
           "From text (7 or 8 bytes of hex, spaces optional) or from 7 or 8 bytes; with 7 the check\n"
           "byte is computed. BadArgumentError for anything else.")
      .def_static("parse", [](const std::string& text) { return zebkit::Rom::parse(text); }, py::arg("text"),
                  "From 7 or 8 bytes of hex, spaces optional; with 7 the check byte is computed.")
      .def_static("find", [](const std::string& text, const std::vector<zebkit::Rom>& candidates) {
            return zebkit::Rom::find(text, candidates);
          }, py::arg("text"), py::arg("candidates"),
          "The one ROM of `candidates` that begins with the hex digits of `text` (the family byte at\n"
          "least): BadArgumentError for text that is not hex, NotFoundError for none or several.")
      .def_property_readonly("family", &zebkit::Rom::family, "Byte 0, the family code.")
      .def_property_readonly("serial", [](const zebkit::Rom& rom) { return asbytes(rom.serial()); }, "Bytes 1 to 6.")
      .def_property_readonly("check", &zebkit::Rom::check, "Byte 7.")
      .def_property_readonly("checkvalid", &zebkit::Rom::checkvalid,
                             "Whether byte 7 is the bus CRC-8 of bytes 0 to 6 (nothing on the bus checks it).")
      .def_property_readonly("familyname", &zebkit::Rom::familyname,
                             "\"KT6208\", \"64-kbit memory\", or \"family 01h\" for one without a model name.")
      .def("__bytes__", [](const zebkit::Rom& rom) { return asbytes(rom.bytes()); })
      .def("__str__", &zebkit::Rom::text)
      .def("__repr__", [](const zebkit::Rom& rom) { return "Rom('" + rom.text() + "')"; })
      .def("__hash__", [](const zebkit::Rom& rom) { return py::hash(asbytes(rom.bytes())); })
      .def("__eq__", [](const zebkit::Rom& rom, const zebkit::Rom& other) { return rom == other; })
      .def("__eq__", [](const zebkit::Rom&, const py::object&) { return false; })
      .def("__lt__", &zebkit::Rom::busorderless, "Bus order: the order in which a search finds buttons.");

  // Every call that takes a ROM takes its text too.
  py::implicitly_convertible<py::str, zebkit::Rom>();

  py::class_<zebkit::Found>(module, "Found", "A button a survey of the whole bus found: its port and ROM.")
      .def(py::init([](const Port& port, const zebkit::Rom& rom) { return zebkit::Found{port.number, rom}; }),
           py::arg("port"), py::arg("rom"))
      .def_property_readonly("port", [](const zebkit::Found& found) { return Port(found.port); })
      .def_property_readonly("rom", [](const zebkit::Found& found) { return found.rom; })
      .def("__iter__", [](const zebkit::Found& found) {
        return py::iter(py::make_tuple(Port(found.port), found.rom));
      }, "port, rom = found")
      .def("__str__", [](const zebkit::Found& found) {
        return found.rom.text() + "  " + found.rom.familyname() + " on " + Port(found.port).text();
      })
      .def("__repr__", [](const zebkit::Found& found) {
        return "Found(Port(" + std::to_string(found.port) + "), Rom('" + found.rom.text() + "'))";
      })
      .def("__hash__", [](const zebkit::Found& found) {
        return py::hash(py::make_tuple(found.port, asbytes(found.rom.bytes())));
      })
      .def("__eq__", [](const zebkit::Found& found, const zebkit::Found& other) {
        return found.port == other.port && found.rom == other.rom;
      })
      .def("__eq__", [](const zebkit::Found&, const py::object&) { return false; });

  py::class_<zebkit::SaveLosses>(module, "SaveLosses", "What closing a simulated bus found: device writes whose save failed.")
      .def_readonly("unsaved", &zebkit::SaveLosses::unsaved, "Writes that were not saved when they were made.")
      .def_readonly("lost", &zebkit::SaveLosses::lost, "Of those, writes that no later save took along either.")
      .def_readonly("path", &zebkit::SaveLosses::path, "The bus file.")
      .def_property_readonly("none", &zebkit::SaveLosses::none, "Whether nothing was lost or late.")
      .def("__bool__", [](const zebkit::SaveLosses& losses) { return !losses.none(); }, "True when a save failed.")
      .def("__str__", [](const zebkit::SaveLosses& losses) { return losses.none() ? std::string("nothing lost") : losses.text(); })
      .def("__repr__", [](const zebkit::SaveLosses& losses) {
        return "SaveLosses(unsaved=" + std::to_string(losses.unsaved) + ", lost=" + std::to_string(losses.lost) + ")";
      });

  py::class_<zebkit::Subkey>(module, "Subkey", "One subkey's ID field (8 bytes) and secure data (48 bytes), as read.")
      .def_property_readonly("id", [](const zebkit::Subkey& subkey) { return asbytes(subkey.id); })
      .def_property_readonly("data", [](const zebkit::Subkey& subkey) { return asbytes(subkey.data); })
      .def("__eq__", [](const zebkit::Subkey& subkey, const zebkit::Subkey& other) {
        return subkey.id == other.id && subkey.data == other.data;
      })
      // The secure data stay out of the text: a repr ends up in logs.
      .def("__repr__", [](const zebkit::Subkey& subkey) {
        return "Subkey(id=" + std::string(py::repr(asbytes(subkey.id))) + ", data=<48 bytes>)";
      });

  py::enum_<zebkit::Bit> bit(module, "Bit", "A bit of the register page: status byte 200h, then control byte 201h.");
  for (const zebkit::Bit value : zebkit::allbits) bit.value(std::string(zebkit::bitname(value)).c_str(), value);

  py::class_<zebkit::RegisterPage>(module, "RegisterPage",
                                   "The clock button's register page (200h-21Fh) as a value. Times are timezone-aware\n"
                                   "datetimes in UTC, the timer a timedelta; setting a time takes any aware datetime.")
      .def(py::init([](const py::object& bytes) {
             const std::vector<std::uint8_t> given = fieldbytes(bytes, 32, "a register page");
             zebkit::Page page{};
             std::copy(given.begin(), given.end(), page.begin());
             return zebkit::RegisterPage(page);
           }), py::arg("data") = py::bytes(std::string(32, '\0')), "From up to 32 bytes, zero-padded.")
      .def_property_readonly("bytes", [](const zebkit::RegisterPage& page) { return asbytes(page.bytes()); },
                             "The 32 bytes, those not interpreted included.")
      .def("__bytes__", [](const zebkit::RegisterPage& page) { return asbytes(page.bytes()); })
      .def_property("clock", [](const zebkit::RegisterPage& page) { return todatetime(page.clock()); },
                    [](zebkit::RegisterPage& page, const py::object& time) { page.setclock(fromdatetime(time)); },
                    "The real-time clock, 203h-206h.")
      .def_property("clockalarm", [](const zebkit::RegisterPage& page) { return todatetime(page.clockalarm()); },
                    [](zebkit::RegisterPage& page, const py::object& time) { page.setclockalarm(fromdatetime(time)); },
                    "The real-time clock alarm, 211h-214h.")
      .def_property("timer", &zebkit::RegisterPage::timer, &zebkit::RegisterPage::settimer,
                    "The elapsed timer, 208h-20Bh, in whole seconds.")
      .def_property("timeralarm", &zebkit::RegisterPage::timeralarm, &zebkit::RegisterPage::settimeralarm,
                    "The elapsed timer alarm, 216h-219h.")
      .def_property("cycles", &zebkit::RegisterPage::cycles, &zebkit::RegisterPage::setcycles,
                    "The cycle counter, 20Ch-20Fh.")
      .def_property("cyclesalarm", &zebkit::RegisterPage::cyclesalarm, &zebkit::RegisterPage::setcyclesalarm,
                    "The cycle counter alarm, 21Ah-21Dh.")
      .def("bit", [](const zebkit::RegisterPage& page, const py::object& bit) { return page.bit(tobit(bit)); },
           py::arg("bit"), "One of the sixteen bits, as a Bit or by name (\"OSC\", any case).")
      .def("setbit", [](zebkit::RegisterPage& page, const py::object& bit, bool on) { page.setbit(tobit(bit), on); },
           py::arg("bit"), py::arg("on"),
           "Sets a bit; the alarm flags (RTF, ETF, CCF) are the button's own and take no writes.")
      .def("__eq__", [](const zebkit::RegisterPage& page, const zebkit::RegisterPage& other) {
        return page.bytes() == other.bytes();
      })
      .def("__repr__", [](const zebkit::RegisterPage& page) {
        return "RegisterPage(" + std::string(py::repr(asbytes(page.bytes()))) + ")";
      });

  module.def("familyname", &zebkit::familyname, py::arg("family"),
             "\"KT6208\", \"64-kbit memory\", or \"family 01h\" for one without a model name.");
  module.def("isclockfamily", &zebkit::isclockfamily, py::arg("family"), "KT6208 or KT6241.");
  module.def("issubkeyfamily", &zebkit::issubkeyfamily, py::arg("family"), "KT5102 or KT5137.");
  module.def("crc8", [](const py::object& bytes) {
    const py::buffer_info info = py::reinterpret_borrow<py::buffer>(bytes).request();
    return zebkit::crc8(std::span(static_cast<const std::uint8_t*>(info.ptr), static_cast<std::size_t>(info.size * info.itemsize)));
  }, py::arg("data"), "The bus CRC-8 (x^8 + x^5 + x^4 + 1, LSB first) of bytes.");
  module.attr("FAMILY_KT6208") = zebkit::familykt6208;
  module.attr("FAMILY_KT6241") = zebkit::familykt6241;
  module.attr("FAMILY_KT5102") = zebkit::familykt5102;
  module.attr("FAMILY_KT5137") = zebkit::familykt5137;
  module.attr("FAMILY_MEMORY64K") = zebkit::familymemory64k;
  module.attr("PORTS") = py::make_tuple(Port(1), Port(2), Port(3));
}

}  // namespace zebkitpython
