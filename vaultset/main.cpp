// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <cstdio>

#include "buslink/buslink.h"
#include "table/openbus.h"
#include "vaultset/vaultset.h"

int main() {
  buslink::startrun(table::openbusorexit("Vaultset"));
  const int status = vaultset::run(stdin, stdout, isatty(STDIN_FILENO) != 0);
  std::fflush(stdout);
  return table::closebus("Vaultset", status);
}
