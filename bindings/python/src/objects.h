// SPDX-License-Identifier: MIT
// The Python objects over zebkit's: each can be closed from Python, after which using it
// raises ClosedError instead of reaching a bus, session or button that is gone.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "zebkit/json.h"
#include "zebkit/zebkit.h"

namespace zebkitpython {

namespace py = pybind11;

// JSON text as every face prints it; a byte that is not UTF-8 shows as U+FFFD, never a throw.
inline std::string jsontext(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Using a bus, session or button after its close: a mistake of the caller, not of the bus.
class ClosedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Device writes a close could not save.
class SaveError : public std::runtime_error {
 public:
  explicit SaveError(const zebkit::SaveLosses& losses) : std::runtime_error(losses.text()), losses(losses) {}
  zebkit::SaveLosses losses;
};

struct SessionObject;
struct WatcherObject;

// A button handle, which keeps its session's port and the bus open while it lives: a
// closed session ends its buttons, so a close gives the bus file's lock back.
struct ButtonBase {
  virtual ~ButtonBase() = default;
  virtual void end() = 0;
};

struct BusObject {
  // Shared, so a call that runs outside the mutex keeps it alive through a close.
  std::shared_ptr<zebkit::Bus> bus;
  // One operation at a time on this bus: the GIL is released while it runs.
  std::mutex mutex;
  std::vector<std::weak_ptr<SessionObject>> sessions;
  std::vector<std::weak_ptr<WatcherObject>> watchers;

  zebkit::Bus& open() {
    if (!bus) throw ClosedError("the bus is closed");
    return *bus;
  }
  std::shared_ptr<zebkit::Bus> share() {
    open();
    return bus;
  }
  // Ends every watcher and session still open, then the bus; under the mutex.
  zebkit::SaveLosses close();
};

struct SessionObject {
  std::shared_ptr<BusObject> bus;
  std::optional<zebkit::Session> session;
  std::vector<std::weak_ptr<ButtonBase>> buttons;
  int port = 0;

  // Ends the buttons, then the session; under the bus's mutex.
  void close() {
    for (const std::weak_ptr<ButtonBase>& held : buttons)
      if (std::shared_ptr<ButtonBase> button = held.lock()) button->end();
    buttons.clear();
    session.reset();
  }

  zebkit::Session& open() {
    if (!bus->bus) throw ClosedError("the bus of the session on port " + std::to_string(port) + " is closed");
    if (!session) throw ClosedError("the session on port " + std::to_string(port) + " is closed");
    return *session;
  }
  ~SessionObject();
};

// A typed button on a session; Button is ClockButton, SubkeyButton or MemoryButton.
template <typename Button>
struct ButtonObject : ButtonBase {
  ButtonObject(std::shared_ptr<SessionObject> on, const zebkit::Rom& rom) : session(std::move(on)), rom(rom) {
    button.emplace(session->open(), rom);
  }
  std::shared_ptr<SessionObject> session;
  std::optional<Button> button;
  zebkit::Rom rom;

  Button& open() {
    session->open();
    if (!button) throw ClosedError("the session of button " + rom.text() + " is closed");
    return *button;
  }
  void end() override { button.reset(); }
};

struct WatcherObject {
  std::shared_ptr<BusObject> bus;
  std::optional<zebkit::Watcher> watcher;

  zebkit::Watcher& open() {
    if (!watcher) throw ClosedError("the watcher is closed");
    return *watcher;
  }
  // Stops the watching and waits for its thread.
  void close();
};

// Runs `body` without the GIL, alone on `bus`.
template <typename Body>
auto onbus(BusObject& bus, Body&& body) {
  py::gil_scoped_release released;
  std::lock_guard<std::mutex> lock(bus.mutex);
  return body();
}

// Up to `size` bytes from a bytes-like object or a str (as UTF-8), zero-padded as zeb pads
// its text; badargument when longer. `what` names the field in the error.
std::vector<std::uint8_t> fieldbytes(const py::object& value, std::size_t size, const std::string& what);

// The parts of the module, in the order they must be defined.
void defineerrors(py::module_& module);
void definevalues(py::module_& module);
void definebus(py::module_& module);
void definebuttons(py::module_& module);
void definewatcher(py::module_& module);

// A watcher on `bus`: one port or all, a pass every `interval` seconds, gone after `misses`.
std::shared_ptr<WatcherObject> openwatcher(const std::shared_ptr<BusObject>& bus, const std::optional<int>& port,
                                           double interval, int misses);

}  // namespace zebkitpython
