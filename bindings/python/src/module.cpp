// SPDX-License-Identifier: MIT
#include "objects.h"

PYBIND11_MODULE(_zebkit, module) {
  module.doc() = "Buttons on the ZEB bus: the bus, sessions on its ports, typed buttons.";
  module.attr("__version__") = ZEBKIT_VERSION;
  zebkitpython::defineerrors(module);
  zebkitpython::definevalues(module);
  zebkitpython::definebus(module);
  zebkitpython::definebuttons(module);
  zebkitpython::definewatcher(module);
}
