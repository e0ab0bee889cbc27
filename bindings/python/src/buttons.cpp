// SPDX-License-Identifier: MIT
// The typed buttons: bytes in and out, datetimes for the clock.
#include <pybind11/chrono.h>
#include <pybind11/stl.h>

#include "objects.h"
#include "values.h"

namespace zebkitpython {

namespace {

using ClockObject = ButtonObject<zebkit::ClockButton>;
using SubkeyObject = ButtonObject<zebkit::SubkeyButton>;
using MemoryObject = ButtonObject<zebkit::MemoryButton>;

template <std::size_t size>
std::array<std::uint8_t, size> field(const py::object& value, const std::string& what) {
  const std::vector<std::uint8_t> bytes = fieldbytes(value, size, what);
  std::array<std::uint8_t, size> fixed{};
  std::copy(bytes.begin(), bytes.end(), fixed.begin());
  return fixed;
}

// Makes the handle on the bus's turn: the C++ handle checks the port's adapter.
template <typename Object>
std::shared_ptr<Object> makebutton(const std::shared_ptr<SessionObject>& session, const zebkit::Rom& rom) {
  return onbus(*session->bus, [&] {
    auto made = std::make_shared<Object>(session, rom);
    std::erase_if(session->buttons, [](const std::weak_ptr<ButtonBase>& held) { return held.expired(); });
    session->buttons.push_back(made);
    return made;
  });
}

// The byte ranges of a PagedMemory: read(offset, length) and write(offset, data).
template <typename Object>
void ranges(py::class_<Object, std::shared_ptr<Object>>& button) {
  button
      .def_property_readonly("size", [](Object& object) { return object.open().size(); }, "The memory's size in bytes.")
      .def("read", [](Object& object, std::size_t offset, std::optional<std::size_t> length) {
        return asbytes(onbus(*object.session->bus, [&] {
          auto& memory = object.open();
          return memory.read(offset, length ? *length : (offset < memory.size() ? memory.size() - offset : 0));
        }));
      }, py::arg("offset") = 0, py::arg("length") = py::none(),
         "`length` bytes from byte `offset` on (to the end without it), with one read command across\n"
         "pages. BadArgumentError for a range past the end, before any bus traffic.")
      .def("write", [](Object& object, std::size_t offset, const py::buffer& data) {
        const py::buffer_info info = data.request();
        const std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(info.ptr),
                                              static_cast<const std::uint8_t*>(info.ptr) + info.size * info.itemsize);
        onbus(*object.session->bus, [&] { object.open().write(offset, bytes); return 0; });
      }, py::arg("offset"), py::arg("data"),
         "Writes bytes from byte `offset` on, page by page through the scratchpad, each page read\n"
         "back. The whole range is checked first; a failure midway says how many bytes were\n"
         "written and verified, and those stay.");
}

template <typename Object>
void common(py::class_<Object, std::shared_ptr<Object>>& button) {
  button.def(py::init(&makebutton<Object>), py::arg("session"), py::arg("rom"))
      .def_property_readonly("rom", [](const Object& object) { return object.rom; }, "The button's ROM data.")
      .def_property_readonly("session", [](const Object& object) { return object.session; })
      .def("__repr__", [](const Object& object) {
        return "<zebkit." + std::string(py::str(py::type::of<Object>().attr("__name__"))) + " " +
               object.rom.text() + ">";
      });
}

}  // namespace

void definebuttons(py::module_& module) {
  py::class_<ClockObject, std::shared_ptr<ClockObject>> clock(
      module, "ClockButton",
      "A KT6208 or KT6241 on a session: 16 memory pages of 32 bytes and the register page with the clock.\n"
      "ClockButton(session, rom) raises WrongFamilyError for another family, NoAdapterError on a port\n"
      "without an adapter. Every write is verified by reading back (ReadbackDiffersError).");
  common(clock);
  ranges(clock);
  clock
      .def("readpage", [](ClockObject& button, int page) {
        return asbytes(onbus(*button.session->bus, [&] { return button.open().readpage(page); }));
      }, py::arg("page"), "Memory page 0 to 15 as 32 bytes (16 is the register page, as bytes).")
      .def("writepage", [](ClockObject& button, int page, const py::object& data) {
        const zebkit::Page bytes = field<32>(data, "a page");
        onbus(*button.session->bus, [&] { button.open().writepage(page, bytes); return 0; });
      }, py::arg("page"), py::arg("data"),
         "Writes page 0 to 15 (up to 32 bytes or str, zero-padded) through the scratchpad; read back.")
      .def("registers", [](ClockObject& button) {
        return onbus(*button.session->bus, [&] { return button.open().registers(); });
      }, "The register page as it stands, a RegisterPage.")
      .def("writeregisters", [](ClockObject& button, const zebkit::RegisterPage& page, bool permanent) {
        onbus(*button.session->bus, [&] {
          if (permanent) button.open().writeregisters(page, zebkit::confirmpermanent);
          else button.open().writeregisters(page);
          return 0;
        });
      }, py::arg("page"), py::kw_only(), py::arg("permanent") = false,
         "Writes the register page and reads it back. Setting WPR, WPE or WPC cannot be undone: it\n"
         "raises BadArgumentError unless permanent=True.")
      .def("setclock", [](ClockObject& button, const py::object& time) {
        const std::chrono::sys_seconds seconds = fromdatetime(time);
        onbus(*button.session->bus, [&] { button.open().setclock(seconds); return 0; });
      }, py::arg("time"), "Sets the real-time clock to an aware datetime and starts the oscillator.");

  py::class_<SubkeyObject, std::shared_ptr<SubkeyObject>> subkey(
      module, "SubkeyButton",
      "A KT5102 or KT5137 on a session: three subkeys behind passwords, and a 64-byte scratchpad.\n"
      "A wrong password cannot be detected: the button answers it with random bytes.\n"
      "Passwords, IDs and data are bytes-like or str (UTF-8), zero-padded to their size.");
  common(subkey);
  subkey
      .def("readsubkey", [](SubkeyObject& button, int number, const py::object& password) {
        const auto key = field<8>(password, "the password");
        return onbus(*button.session->bus, [&] { return button.open().readsubkey(number, key); });
      }, py::arg("subkey"), py::arg("password"), "Subkey 0 to 2 under `password` (up to 8 bytes), a Subkey.")
      .def("writesubkey", [](SubkeyObject& button, int number, const py::object& id, const py::object& password,
                             const py::object& data) {
        const auto idbytes = field<8>(id, "the ID");
        const auto key = field<8>(password, "the password");
        const auto secure = field<48>(data, "the secure data");
        onbus(*button.session->bus, [&] { button.open().writesubkey(number, idbytes, key, secure); return 0; });
      }, py::arg("subkey"), py::arg("id"), py::arg("password"), py::arg("data"),
         "Gives subkey 0 to 2 a new ID (8 bytes) and password (8), then writes its secure data (48)\n"
         "and reads them back with the new password. The old password is not needed: the button\n"
         "erases the old data when the password changes.")
      .def("readscratchpad", [](SubkeyObject& button) {
        return asbytes(onbus(*button.session->bus, [&] { return button.open().readscratchpad(); }));
      }, "The 64-byte scratchpad.");

  py::class_<MemoryObject, std::shared_ptr<MemoryObject>> memory(
      module, "MemoryButton",
      "A family 0Ch 64-kbit memory on a session: 256 pages of 32 bytes, at overdrive speed where the\n"
      "bus allows. Every write is verified by reading back.");
  common(memory);
  ranges(memory);
  memory
      .def("readpage", [](MemoryObject& button, int page) {
        return asbytes(onbus(*button.session->bus, [&] { return button.open().readpage(page); }));
      }, py::arg("page"), "Page 0 to 255 as 32 bytes.")
      .def("writepage", [](MemoryObject& button, int page, const py::object& data) {
        const zebkit::Page bytes = field<32>(data, "a page");
        onbus(*button.session->bus, [&] { button.open().writepage(page, bytes); return 0; });
      }, py::arg("page"), py::arg("data"),
         "Writes page 0 to 255 (up to 32 bytes or str, zero-padded) through the scratchpad; read back.")
      .def_property_readonly("overdrive", [](MemoryObject& button) { return button.open().overdrive(); },
                             "Whether the last operation ran at overdrive speed.");
}

}  // namespace zebkitpython
