// SPDX-License-Identifier: MIT
// The installed face of the programs' bus opener: a name of the API's own, so the glue behind
// it can move and change without an installed program noticing.
#include "zebkit/openbus.h"

#include "tools/bus.h"

namespace zebkit {

static_assert(lostsavestatus == tools::lostsavestatus);

buslink::Link& openbusorexit(const char* program) { return tools::openbusorexit(program); }
void holdbusmessages() { tools::holdbusmessages(); }
int closebus(const char* program, int status) { return tools::closebus(program, status); }

}  // namespace zebkit
