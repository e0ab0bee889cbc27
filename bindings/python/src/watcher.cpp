// SPDX-License-Identifier: MIT
// The watcher: an iterator of events, and a descriptor an event loop can watch.
#include <pybind11/chrono.h>
#include <pybind11/stl.h>

#include "objects.h"
#include "values.h"

namespace zebkitpython {

void WatcherObject::close() {
  if (!watcher) return;
  watcher->stop();
  watcher.reset();  // joins the watching thread
}

namespace {

using WatcherHolder = std::shared_ptr<WatcherObject>;

// A wait is cut into slices this long, so Ctrl-C reaches a script that waits.
constexpr std::chrono::milliseconds slice{100};

py::object eventtime(std::chrono::system_clock::time_point time) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
  py::object utc = py::module_::import("datetime").attr("timezone").attr("utc");
  py::object epoch = py::module_::import("datetime").attr("datetime")(1970, 1, 1, py::arg("tzinfo") = utc);
  return epoch.attr("__add__")(py::module_::import("datetime").attr("timedelta")(py::arg("microseconds") = micros));
}

std::string eventtext(const zebkit::Event& event) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(event.time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S +0000", &parts);
  std::string kind(zebkit::eventname(event.kind));
  kind.resize(7, ' ');
  return std::string(stamp) + "  port " + std::to_string(event.port) + "  " + kind + "  " + event.rom.text() + "  " +
         event.rom.familyname();
}

// The next event, waiting up to `timeout` (forever when empty); nothing when the time ran out
// or the watcher stopped with nothing left.
std::optional<zebkit::Event> waitevent(WatcherObject& object, std::optional<double> timeout) {
  const auto deadline = timeout ? std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                        std::chrono::duration<double>(std::max(0.0, *timeout)))
                                : std::chrono::steady_clock::time_point::max();
  for (;;) {
    zebkit::Watcher& watcher = object.open();
    const auto left = deadline - std::chrono::steady_clock::now();
    const auto wait = std::max(std::chrono::milliseconds(0),
                               std::min(slice, std::chrono::duration_cast<std::chrono::milliseconds>(left)));
    std::optional<zebkit::Event> event;
    {
      py::gil_scoped_release released;
      event = watcher.wait(wait);
    }
    if (event) return event;
    if (watcher.stopped()) return watcher.next();
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
}

}  // namespace

void definewatcher(py::module_& module) {
  py::class_<zebkit::Event>(module, "Event", "A button that arrived on a port or left it.")
      .def_property_readonly("kind", [](const zebkit::Event& event) { return std::string(zebkit::eventname(event.kind)); },
                             "\"arrived\" or \"left\".")
      .def_property_readonly("time", [](const zebkit::Event& event) { return eventtime(event.time); },
                             "When the pass that found it ended, or the survey that missed it, an aware datetime in UTC.")
      .def_property_readonly("port", [](const zebkit::Event& event) { return Port(event.port); })
      .def_property_readonly("rom", [](const zebkit::Event& event) { return event.rom; })
      .def("__str__", &eventtext)
      .def("json", [](const zebkit::Event& event) { return jsontext(zebkit::eventjson(event)); },
           "The event as one line of JSON, as zeb watch --json, zebd and zeb-mqtt print it:\n"
           "{\"event\", \"time\", \"port\", \"rom\", \"model\"}.")
      .def("__repr__", [](const zebkit::Event& event) {
        return "<zebkit.Event " + std::string(zebkit::eventname(event.kind)) + " " + event.rom.text() + " on port " +
               std::to_string(event.port) + ">";
      })
      .def("__eq__", [](const zebkit::Event& event, const zebkit::Event& other) {
        return event.kind == other.kind && event.time == other.time && event.port == other.port && event.rom == other.rom;
      })
      .def("__hash__", [](const zebkit::Event& event) {
        return py::hash(py::make_tuple(static_cast<int>(event.kind), event.time.time_since_epoch().count(), event.port,
                                       asbytes(event.rom.bytes())));
      });

  py::class_<WatcherObject, WatcherHolder>(
      module, "Watcher",
      "Watches the bus (or one port) on a thread of its own; each button that arrives or leaves is\n"
      "an Event. The buttons there at the start arrive first. Iterate over it (it ends once\n"
      "stopped), wait() for one, or give fileno() to a poll or event loop and take next() until it\n"
      "gives None; `async for event in watcher.stream()` does that on asyncio. Closed at the end of\n"
      "a with block, with its bus, or by close().")
      .def("wait", &waitevent, py::arg("timeout") = py::none(),
           "The next event, waiting up to `timeout` seconds (None: until one comes); None when the\n"
           "time ran out or the watcher stopped with none left. An error that ended the watching\n"
           "is raised here once, after the events before it.")
      .def("next", [](WatcherObject& object) { return object.open().next(); },
           "The next event when one waits, else None, without waiting.")
      .def("fileno", [](WatcherObject& object) { return object.open().fd(); },
           "A descriptor that is readable while an event waits or the watcher has stopped.")
      .def("stop", [](WatcherObject& object) { object.open().stop(); },
           "Ends the watching; events already queued stay for next() and wait().")
      .def_property_readonly("stopped", [](WatcherObject& object) { return object.open().stopped(); })
      .def_property_readonly("passes", [](WatcherObject& object) { return object.open().passes(); },
                             "Passes over the ports made so far.")
      .def("close", [](WatcherObject& object) {
        py::gil_scoped_release released;
        object.close();
      }, "Stops the watching and frees the bus's ports; closing again does nothing.")
      .def_property_readonly("closed", [](const WatcherObject& object) { return !object.watcher.has_value(); })
      .def("__iter__", [](const WatcherHolder& watcher) { return watcher; })
      .def("__next__", [](WatcherObject& object) {
        std::optional<zebkit::Event> event = waitevent(object, std::nullopt);
        if (!event) throw py::stop_iteration();
        return *event;
      })
      .def("__enter__", [](const WatcherHolder& watcher) { watcher->open(); return watcher; })
      .def("__exit__", [](WatcherObject& object, const py::object&, const py::object&, const py::object&) {
        py::gil_scoped_release released;
        object.close();
        return false;
      })
      .def("__repr__", [](const WatcherObject& object) {
        return std::string(object.watcher ? "<zebkit.Watcher open>" : "<zebkit.Watcher closed>");
      });
}

WatcherHolder openwatcher(const std::shared_ptr<BusObject>& bus, const std::optional<int>& port, double interval,
                          int misses) {
  zebkit::WatchOptions options;
  options.port = port;
  if (interval < 0) throw zebkit::Error(zebkit::ErrorKind::badargument, "a watch interval cannot be negative");
  options.interval = std::chrono::milliseconds(static_cast<std::int64_t>(interval * 1000));
  options.misses = misses;
  auto made = std::make_shared<WatcherObject>();
  made->bus = bus;
  onbus(*bus, [&] {
    made->watcher.emplace(bus->open(), options);
    std::erase_if(bus->watchers, [](const std::weak_ptr<WatcherObject>& held) { return held.expired(); });
    bus->watchers.push_back(made);
    return 0;
  });
  return made;
}

}  // namespace zebkitpython
