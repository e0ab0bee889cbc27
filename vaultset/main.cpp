// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <cstdio>

#include "buslink/buslink.h"
#include "backends/openbus.h"
#include "vaultset/vaultset.h"

int main() {
  buslink::startrun(backends::openbusorexit("Vaultset"));
  const int status = vaultset::run(stdin, stdout, isatty(STDIN_FILENO) != 0);
  std::fflush(stdout);
  return backends::closebus("Vaultset", status);
}
