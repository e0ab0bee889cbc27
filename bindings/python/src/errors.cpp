// SPDX-License-Identifier: MIT
// zebkit's error kinds as a small hierarchy of Python exceptions under zebkit.Error.
#include <array>

#include "objects.h"

namespace zebkitpython {

namespace {

struct KindClass {
  zebkit::ErrorKind kind;
  const char* name;
  const char* doc;
  PyObject* alsobase;  // a built-in exception it also is, or nullptr
};

// Filled in by defineerrors, once per process: the classes live as long as the module.
PyObject* errorclass = nullptr;
PyObject* closedclass = nullptr;
PyObject* saveclass = nullptr;
std::array<PyObject*, 9> kindclasses{};

PyObject* newclass(py::module_& module, const char* name, const char* doc, PyObject* bases) {
  const std::string qualified = std::string("zebkit.") + name;
  PyObject* made = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases, nullptr);
  if (made == nullptr) throw py::error_already_set();
  module.add_object(name, py::reinterpret_borrow<py::object>(made));
  return made;
}

void raise(PyObject* type, const char* message, const py::object& kind) {
  py::object error = py::reinterpret_borrow<py::object>(type)(message);
  error.attr("kind") = kind;
  PyErr_SetObject(type, error.ptr());
}

}  // namespace

void defineerrors(py::module_& module) {
  errorclass = newclass(module, "Error",
                        "Every failure of the bus, a session or a button. `kind` names what went wrong as every\n"
                        "face of zebkit does in JSON (\"noadapter\", \"readbackdiffers\", ...); the message names\n"
                        "the port, the button and the step.",
                        PyExc_Exception);
  static const KindClass kinds[] = {
      {zebkit::ErrorKind::busunavailable, "BusUnavailableError",
       "The bus could not be opened: a bad form, an unusable bus file, its lock taken.", nullptr},
      {zebkit::ErrorKind::noadapter, "NoAdapterError", "No KT8030 adapter answers on the port.", nullptr},
      {zebkit::ErrorKind::notfound, "NotFoundError",
       "The button did not answer its first select, or a ROM text matches none.", PyExc_LookupError},
      {zebkit::ErrorKind::stoppedanswering, "StoppedAnsweringError",
       "The button answered, then stopped in the middle of an operation (it left the bus).", nullptr},
      {zebkit::ErrorKind::readbackdiffers, "ReadbackDiffersError", "What was read back is not what was written.",
       nullptr},
      {zebkit::ErrorKind::wrongfamily, "WrongFamilyError", "A button handle was made from a ROM of another family.",
       nullptr},
      {zebkit::ErrorKind::badargument, "BadArgumentError",
       "A page, subkey, value or ROM text out of range, or a session misused.", PyExc_ValueError},
  };
  for (const KindClass& kind : kinds) {
    py::tuple bases = kind.alsobase != nullptr ? py::make_tuple(py::handle(errorclass), py::handle(kind.alsobase))
                                               : py::make_tuple(py::handle(errorclass));
    PyObject* made = newclass(module, kind.name, kind.doc, bases.ptr());
    py::setattr(made, "kind", py::str(std::string(zebkit::kindname(kind.kind))));
    kindclasses.at(static_cast<std::size_t>(kind.kind)) = made;
  }
  py::setattr(errorclass, "kind", py::none());
  py::setattr(errorclass, "json",
              py::cpp_function(
                  [](const py::object& self) {
                    const py::object kind = self.attr("kind");
                    return jsontext(vocabulary::errorjson(kind.is_none() ? "failed" : kind.cast<std::string>(),
                                                          py::str(self).cast<std::string>()));
                  },
                  py::is_method(errorclass), py::name("json"),
                  py::doc("The error as one line of JSON, as zeb --json, zebd and zeb-mqtt print one:\n"
                          "{\"kind\", \"message\"}.")));
  closedclass = newclass(module, "ClosedError",
                         "A bus, session or button used after it was closed: a mistake in the calling code.",
                         py::make_tuple(py::handle(errorclass), py::handle(PyExc_ValueError)).ptr());
  py::setattr(closedclass, "kind", py::str(std::string(zebkit::kindname(zebkit::ErrorKind::ended))));
  kindclasses.at(static_cast<std::size_t>(zebkit::ErrorKind::ended)) = closedclass;
  saveclass = newclass(module, "SaveError",
                       "Closing a simulated bus found device writes whose save of the bus file failed;\n"
                       "`unsaved`, `lost` and `path` say which.",
                       errorclass);
  py::setattr(saveclass, "kind", py::str("savefailed"));
  py::setattr(saveclass, "unsaved", py::none());
  py::setattr(saveclass, "lost", py::none());
  py::setattr(saveclass, "path", py::none());
  // A served write whose save failed: the button holds it, the server's bus file does not.
  kindclasses.at(static_cast<std::size_t>(zebkit::ErrorKind::savefailed)) = saveclass;

  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const zebkit::Error& error) {
      const auto index = static_cast<std::size_t>(error.kind());
      PyObject* type = index < kindclasses.size() ? kindclasses[index] : nullptr;
      raise(type != nullptr ? type : errorclass, error.what(), py::str(std::string(zebkit::kindname(error.kind()))));
    } catch (const ClosedError& error) {
      raise(closedclass, error.what(), py::str(std::string(zebkit::kindname(zebkit::ErrorKind::ended))));
    } catch (const SaveError& error) {
      py::object made = py::reinterpret_borrow<py::object>(saveclass)(error.what());
      made.attr("kind") = py::str("savefailed");
      made.attr("unsaved") = error.losses.unsaved;
      made.attr("lost") = error.losses.lost;
      made.attr("path") = error.losses.path;
      PyErr_SetObject(saveclass, made.ptr());
    }
  });
}

}  // namespace zebkitpython
