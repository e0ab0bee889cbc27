// SPDX-License-Identifier: MIT
// The installed face of the programs' bus opener: a name of the API's own, so the table
// behind it can move and change without an installed program noticing.
#include "zebkit/openbus.h"

#include "table/openbus.h"

namespace zebkit {

static_assert(lostsavestatus == table::lostsavestatus);

buslink::Link& openbusorexit(const char* program) { return table::openbusorexit(program); }
void holdbusmessages() { table::holdbusmessages(); }
int closebus(const char* program, int status) { return table::closebus(program, status); }

}  // namespace zebkit
