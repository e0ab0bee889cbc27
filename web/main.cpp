// SPDX-License-Identifier: MIT
// zeb-web: the bus in a browser. Buttons as they come and go, what they hold, the events and
// the traffic of what a page asked for; writes only with --writes and the token.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "hub.h"
#include "server.h"
#include "settings.h"
#include "token.h"
#include "traffic.h"
#include "tools/service.h"

#ifndef ZEBKIT_VERSION
#define ZEBKIT_VERSION "unknown"
#endif
#ifndef ZEBWEB_INSTALLED
#define ZEBWEB_INSTALLED "../share/zebkit/web"
#endif

namespace {

using namespace std::chrono;

const char* const help = R"(usage: zeb-web [OPTIONS]

Serves the ZEB bus to a web browser: the buttons as they arrive and leave, what each
holds, the last events and the bus traffic of what a page asked for. Read-only unless
--writes is given; writes then need the token.

  --listen ADDR:PORT    where to listen (default 127.0.0.1:8080; [::1]:PORT for IPv6)
  --bus FORM            the bus, as ZEB_BUS takes it (default: ZEB_BUS's)
  --writes              take page, clock, register and subkey writes
  --token-file FILE     where the token made at start goes, mode 600 (default
                        $RUNTIME_DIRECTORY/token, else $XDG_RUNTIME_DIR/zeb-web.token)
  --credentials FILE    a token of one's own on line 1 instead; mode 600
  --host NAME           a name the Host header may carry besides addresses and localhost
  --static FOLDER       the front end's files (default the installed ones, else built in)
  --max-clients N       live pages at once (default 100)
  --max-body BYTES      a request's body (default 16384)
  --request-time SECS   to send a request, or to take a reply (default 5)
  --events N            events kept for the events page (default 500)
  --config FILE         "key = value" lines with the options' names as keys
)";

// Readable once a signal asks the service to stop.
int stopping = -1;

// Opens the bus, learns its adapters, watches it; when it goes away, says so and opens it
// again once a second until it is back.
class Monitor {
 public:
  Monitor(const std::string& form, web::Hub& hub, const web::Recorder& recorder)
      : form_(form), hub_(hub), recorder_(recorder), thread_([this] { run(); }) {}
  ~Monitor() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void run() {
    while (!stopping()) {
      try {
        if (const auto gone = recorder_.probe()) throw zebkit::Error(zebkit::ErrorKind::busunavailable, *gone);
        // On a bus of the program's own, traced into the recorder's terminal (the form as
        // Bus::open() would take it from ZEB_BUS, the trace not from ZEB_TRACE).
        const std::string trace = recorder_.tracepath();
        const char* chosen = std::getenv("ZEB_BUS");
        const std::string form = !form_.empty() ? form_ : chosen != nullptr && chosen[0] != '\0' ? chosen : "sim";
        auto bus = std::make_shared<zebkit::Bus>(zebkit::Bus::open(form, {}, trace));
        std::array<bool, 4> adapters{};
        for (int port = zebkit::firstport; port <= zebkit::lastport; ++port)
          adapters[static_cast<std::size_t>(port)] = bus->session(port).adapter();
        zebkit::Watcher watcher(*bus);
        hub_.busopened(bus, adapters, form_.empty() ? (std::getenv("ZEB_BUS") ? std::getenv("ZEB_BUS") : "sim") : form_);
        if (wasgone_) web::log("the bus is back");
        wasgone_ = false;
        auto probed = steady_clock::now();
        while (!stopping()) {
          if (const std::optional<zebkit::Event> event = watcher.wait(milliseconds(250))) hub_.event(*event);
          else if (watcher.stopped()) throw zebkit::Error(zebkit::ErrorKind::busunavailable, "the watching ended");
          if (steady_clock::now() - probed >= seconds(1)) {
            probed = steady_clock::now();
            if (const auto gone = recorder_.probe()) throw zebkit::Error(zebkit::ErrorKind::busunavailable, *gone);
          }
        }
        watcher.stop();
      } catch (const zebkit::Error& error) {
        if (!wasgone_) web::log("the bus is not there: " + std::string(error.what()));
        wasgone_ = true;
        hub_.busgone(error.what());
      }
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, seconds(1), [this] { return stopping_; });
    }
  }
  bool stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  std::string form_;
  web::Hub& hub_;
  const web::Recorder& recorder_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool wasgone_ = false;
  std::thread thread_;
};

std::string defaulttokenfile() {
  if (const char* folder = std::getenv("RUNTIME_DIRECTORY"); folder != nullptr && folder[0] == '/')
    return std::string(folder) + "/token";
  if (const char* folder = std::getenv("XDG_RUNTIME_DIR"); folder != nullptr && folder[0] == '/')
    return std::string(folder) + "/zeb-web.token";
  throw web::SettingsError("no private folder for the token (RUNTIME_DIRECTORY or XDG_RUNTIME_DIR): give --token-file FILE");
}

// The front end installed beside the program (PREFIX/share/zebkit/web for PREFIX/bin).
std::optional<std::string> installedfront() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::nullopt;
  std::string folder(path, static_cast<std::size_t>(length));
  folder = folder.substr(0, folder.rfind('/')) + "/" + ZEBWEB_INSTALLED;
  if (access((folder + "/index.html").c_str(), R_OK) != 0) return std::nullopt;
  return folder;
}

int run(const web::Settings& settings) {
  std::string token;
  std::optional<std::string> madetoken;
  if (settings.writes) {
    if (settings.credentials) {
      token = web::readtoken(*settings.credentials);
    } else {
      madetoken = settings.tokenfile ? *settings.tokenfile : defaulttokenfile();
      token = web::newtoken();
      web::writetoken(*madetoken, token);
    }
  }
  std::optional<std::string> staticdir = settings.staticdir;
  if (!staticdir) staticdir = installedfront();
  web::Settings serving = settings;
  serving.staticdir = staticdir;
  std::optional<web::Recorder> made;
  try {
    made.emplace(settings.bus);
  } catch (const std::invalid_argument& error) {
    throw web::SettingsError(error.what());
  }
  const web::Recorder& recorder = *made;
  web::Hub hub(settings.maxclients, settings.events, settings.writes);
  web::Server server(serving, hub, recorder, token);
  server.bind();
  const std::string address = settings.listen.address.find(':') != std::string::npos ? "[" + settings.listen.address + "]"
                                                                                     : settings.listen.address;
  web::log("serving http://" + address + ":" + std::to_string(server.port()) + "/" +
           (settings.writes ? ", taking writes" + (madetoken ? " with the token in " + *madetoken : std::string()) : ", read-only"));
  {
    Monitor monitor(settings.bus, hub, recorder);
    std::thread serving([&server] { server.run(); });
    pollfd wait = {stopping, POLLIN, 0};
    while (poll(&wait, 1, -1) < 0 && errno == EINTR) {
    }
    server.stop();
    serving.join();
  }
  if (madetoken) unlink(madetoken->c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (const auto answered = tools::answerhelp(arguments, "zeb-web", help, std::cout)) return *answered;
  stopping = tools::stopsignals();
  if (stopping < 0) return 2;
  try {
    return run(web::parsesettings(arguments));
  } catch (const web::SettingsError& error) {
    std::cerr << "zeb-web: " << error.what() << '\n';
    return 2;
  }
}
