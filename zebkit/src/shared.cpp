// SPDX-License-Identifier: MIT
// The shared library has no code of its own: it is the archives of the API and the bus
// library, whole, behind the exports of exports.map.
#include "zebkit/version.h"
