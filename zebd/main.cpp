// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include "daemon.h"

int main(int argc, char** argv) { return zebd::daemonmain(std::vector<std::string>(argv + 1, argv + argc)); }
