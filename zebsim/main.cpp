// SPDX-License-Identifier: MIT
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <random>

#include <unistd.h>

#include "sim/busdisk.h"
#include "zebd/client.h"
#include "zebd/socketpath.h"
#include "zebsim/zebsim.h"

namespace {

// The command line goes to the server, which runs it on the bus it serves and sends back
// what it printed and the exit status.
int served(const std::string& socket, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string path = socket.empty() ? zebd::clientsocketpath() : socket;
  try {
    zebd::Client client = zebd::Client::connect(path);
    const nlohmann::json reply = client.call({{"op", "zebsim"}, {"args", args}});
    const auto status = reply.find("status");
    // find gives end on a reply that is not an object, and the check stops there, before the value
    // calls that would throw. A missing out or err becomes null and fails like one of the wrong
    // type. The range is that of a process's exit status, 0 to 255.
    if (status == reply.end() || !status->is_number_integer() || *status < 0 || *status > 255 ||
        !reply.value("out", nlohmann::json()).is_string() || !reply.value("err", nlohmann::json()).is_string()) {
      err << "zebsim: zebd on " << path << " sent a reply that is not the protocol\n";
      return 2;
    }
    out << reply["out"].get<std::string>();
    err << reply["err"].get<std::string>();
    return status->get<int>();
  } catch (const zebd::ClientError& error) {
    if (error.error() == "unknownop")
      err << "zebsim: zebd on " << path << " does not take zebsim's commands; it is older than this zebsim\n";
    else if (error.error() == "notsimulated")
      err << "zebsim: zebd on " << path << ": " << error.what() << "\n";
    else
      err << "zebsim: " << error.what() << "\n";
    return 2;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before anything is opened or printed; on failure _exit leaves at once, with no stream
  // flushed and no exit handler run.
  if (!sim::openstandarddescriptors()) _exit(2);
  zebsim::Environment environment;
  if (const char* bus = std::getenv("ZEB_BUS")) environment.zebbus = bus;
  environment.calendarnow = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  std::random_device device;
  // Two 32-bit draws make one 64-bit number. The lambda holds a reference, so `device` has to
  // outlive the run.
  environment.random = [&device] { return (static_cast<std::uint64_t>(device()) << 32) | device(); };
  environment.served = served;

  const int status = zebsim::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, environment);
  std::cout.flush();
  // The flush before this test brings out an error that buffered text would hide. A run that had
  // already failed keeps its own status; success turns into 1.
  if (!std::cout) {
    // A full disk or a closed pipe must not pass for a listing.
    std::cerr << "zebsim: cannot write to standard output\n";
    return status == 0 ? 1 : status;
  }
  return status;
}
