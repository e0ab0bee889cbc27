// SPDX-License-Identifier: MIT
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <random>

#include <unistd.h>

#include "sim/busdisk.h"
#include "zebsim.h"

// Hands the process's environment, clock, random source and streams to zebsim::run, then lets a
// failed write to standard output spoil a status of 0.
int main(int argc, char** argv) {
  if (!sim::openstandarddescriptors()) _exit(2);
  zebsim::Environment environment;
  if (const char* bus = std::getenv("ZEB_BUS")) environment.zebbus = bus;
  environment.calendarnow = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  std::random_device device;
  // A draw is taken as 32 bits, so two fill the 64.
  environment.random = [&device] { return (static_cast<std::uint64_t>(device()) << 32) | device(); };

  const int status = zebsim::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, environment);
  std::cout.flush();
  if (!std::cout) {
    // A full disk or a closed pipe must not pass for a listing.
    std::cerr << "zebsim: cannot write to standard output\n";
    // A failure of the run itself keeps its own status.
    return status == 0 ? 1 : status;
  }
  return status;
}
