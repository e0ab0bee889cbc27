// SPDX-License-Identifier: MIT
// Bus and Session: context managers over zebkit's, closed on exit or by close().
#include <pybind11/stl.h>

#include <cstdlib>

#include "objects.h"
#include "values.h"

namespace zebkitpython {

zebkit::SaveLosses BusObject::close() {
  for (const std::weak_ptr<WatcherObject>& held : watchers)
    if (std::shared_ptr<WatcherObject> watcher = held.lock()) watcher->close();
  watchers.clear();
  for (const std::weak_ptr<SessionObject>& held : sessions)
    if (std::shared_ptr<SessionObject> session = held.lock()) session->close();
  sessions.clear();
  if (!bus) return {};
  const zebkit::SaveLosses losses = bus->close();
  bus.reset();
  return losses;
}

SessionObject::~SessionObject() {
  if (!session) return;
  py::gil_scoped_release released;
  std::lock_guard<std::mutex> lock(bus->mutex);
  close();
}

namespace {

using BusHolder = std::shared_ptr<BusObject>;
using SessionHolder = std::shared_ptr<SessionObject>;

BusHolder openbus(const std::optional<std::string>& form, const std::optional<py::object>& trace, bool realtime) {
  // Without a form, the bus and the trace that ZEB_BUS and ZEB_TRACE name, as the programs take them.
  const char* namedbus = std::getenv("ZEB_BUS");
  const char* namedtrace = std::getenv("ZEB_TRACE");
  const std::string chosen = form ? *form : namedbus != nullptr ? namedbus : "sim";
  std::string tracepath;
  if (trace && !trace->is_none()) tracepath = py::str(py::module_::import("os").attr("fspath")(*trace));
  else if (!form && namedtrace != nullptr) tracepath = namedtrace;
  auto made = std::make_shared<BusObject>();
  {
    py::gil_scoped_release released;
    made->bus = std::make_shared<zebkit::Bus>(zebkit::Bus::open(chosen, {}, tracepath, realtime));
  }
  return made;
}

// Runs `body` on the open bus without the GIL and outside the bus's mutex: for what makes
// sessions of its own, which wait for those of other threads.
template <typename Body>
auto unlocked(BusObject& bus, Body&& body) {
  std::shared_ptr<zebkit::Bus> opened;
  {
    std::lock_guard<std::mutex> lock(bus.mutex);
    opened = bus.share();
  }
  py::gil_scoped_release released;
  return body(*opened);
}

zebkit::SaveLosses closebus(BusObject& bus) {
  return onbus(bus, [&] { return bus.close(); });
}

SessionHolder opensession(const BusHolder& bus, const py::object& port) {
  const int number = portnumber(port);
  auto made = std::make_shared<SessionObject>();
  made->bus = bus;
  made->port = number;
  // Not under the bus's mutex: the core makes a session wait for those of other threads,
  // and their close needs the mutex.
  std::shared_ptr<zebkit::Bus> opened;
  {
    std::lock_guard<std::mutex> lock(bus->mutex);
    opened = bus->share();
  }
  std::optional<zebkit::Session> session;
  {
    py::gil_scoped_release released;
    session.emplace(opened->session(number));
  }
  std::lock_guard<std::mutex> lock(bus->mutex);
  bus->open();  // closed meanwhile: the session ends here, with the ClosedError
  made->session.emplace(std::move(*session));
  std::erase_if(bus->sessions, [](const std::weak_ptr<SessionObject>& held) { return held.expired(); });
  bus->sessions.push_back(made);
  return made;
}

py::tuple astuple(const auto& values) {
  py::tuple tuple(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) tuple[i] = py::cast(values[i]);
  return tuple;
}

}  // namespace

void definebus(py::module_& module) {
  py::class_<BusObject, BusHolder>(module, "Bus",
                                   "A bus: its backend and, on the simulated bus, the bus file's lock, until close().\n\n"
                                   "    with zebkit.Bus.open(\"sim:bus.json\") as bus:\n"
                                   "        for found in bus.survey():\n"
                                   "            print(found)\n\n"
                                   "The hardware backends (parport, rawio, simhost) run the process under SCHED_FIFO with\n"
                                   "its memory locked while an adapter is open, where the process has the right to, and\n"
                                   "give the old policy back at close(); without the right they run as they are, and\n"
                                   "with Bus.open(..., realtime=False) they do not try.\n"
                                   "Bus operations release the GIL; a bus serves one of them at a time.")
      .def_static("open", &openbus, py::arg("form") = py::none(), py::kw_only(), py::arg("trace") = py::none(),
                  py::arg("realtime") = true,
                  "The bus that `form` names: \"sim\", \"sim:PATH\", \"simhost[:PATH]\", \"parport\" or\n"
                  "\"rawio\"; without it the one ZEB_BUS names, traced as ZEB_TRACE says. With `trace`,\n"
                  "a path, the decoded bus traffic goes there. realtime=False keeps the process's\n"
                  "scheduling as it is on the hardware backends. BusUnavailableError when it cannot open.")
      .def("survey", [](BusObject& bus) {
        return astuple(unlocked(bus, [&](zebkit::Bus& opened) { return opened.survey(); }));
      }, "Every button on ports 1 to 3, each port in search order, as a tuple of Found.")
      .def("locate", [](BusObject& bus, const zebkit::Rom& rom) {
        return Port(unlocked(bus, [&](zebkit::Bus& opened) { return opened.locate(rom); }));
      }, py::arg("rom"), "The port of the button with this ROM: a select on each port from 1 on, stopping at the\n"
         "first where it answers (no survey); NotFoundError if none.")
      .def("session", &opensession, py::arg("port"),
           "Opens the adapter on a port (1 to 3, or a Port) until the session closes. Sessions on\n"
           "different ports may be open together; BadArgumentError while one on the port is open.")
      .def("watch", [](const BusHolder& bus, const std::optional<py::object>& port, double interval, int misses) {
        std::optional<int> number;
        if (port && !port->is_none()) number = portnumber(*port);
        return openwatcher(bus, number, interval, misses);
      }, py::arg("port") = py::none(), py::kw_only(), py::arg("interval") = 0.1, py::arg("misses") = 2,
         "A Watcher of the bus, or of one port: a survey pass every `interval` seconds; a button has\n"
         "left once `misses` surveys in a row missed it.")
      .def("close", &closebus,
           "Ends every session still open, then the bus; the simulated bus saves its file for the\n"
           "last time. Returns the SaveLosses; closing again does nothing.")
      .def_property_readonly("closed", [](const BusObject& bus) { return bus.bus == nullptr; })
      .def("__enter__", [](const BusHolder& bus) { bus->open(); return bus; })
      .def("__exit__", [](BusObject& bus, const py::object& type, const py::object&, const py::object&) {
        const zebkit::SaveLosses losses = closebus(bus);
        // A failed save is news unless something else is already on its way out.
        if (!losses.none() && type.is_none()) throw SaveError(losses);
        return false;
      })
      .def("__repr__", [](const BusObject& bus) { return std::string(bus.bus ? "<zebkit.Bus open>" : "<zebkit.Bus closed>"); });

  py::class_<SessionObject, SessionHolder>(module, "Session",
                                           "The adapter on one port, open until close() or the end of a with block.\n"
                                           "Buttons made on it work until it closes.")
      .def_property_readonly("port", [](const SessionObject& session) { return Port(session.port); })
      .def_property_readonly("adapter", [](SessionObject& session) { return session.open().adapter(); },
                             "Whether a KT8030 answers time slots on the port.")
      .def("survey", [](SessionObject& session) {
        return astuple(onbus(*session.bus, [&] { return session.open().survey(); }));
      }, "The buttons on the port in search order, as a tuple of Rom; empty without an adapter.")
      .def("present", [](SessionObject& session, const zebkit::Rom& rom) {
        return onbus(*session.bus, [&] { return session.open().present(rom); });
      }, py::arg("rom"), "Whether the button with this ROM answers a select.")
      .def("close", [](SessionObject& session) {
        onbus(*session.bus, [&] { session.close(); return 0; });
      }, "Closes the adapter; closing again does nothing.")
      .def_property_readonly("closed", [](const SessionObject& session) {
        return !session.session.has_value() || session.bus->bus == nullptr;
      })
      .def("__enter__", [](const SessionHolder& session) { session->open(); return session; })
      .def("__exit__", [](SessionObject& session, const py::object&, const py::object&, const py::object&) {
        onbus(*session.bus, [&] { session.close(); return 0; });
        return false;
      })
      .def("__repr__", [](const SessionObject& session) {
        return "<zebkit.Session " + Port(session.port).text() + (session.session ? " open>" : " closed>");
      });
}

}  // namespace zebkitpython
