// SPDX-License-Identifier: MIT
#include "server.h"

#include <arpa/inet.h>

#include <httplib.h>

#include <iostream>
#include <mutex>

#include "assets.h"
#include "operations.h"
#include "token.h"
#include "vocabulary/json.h"
#include "zebkit/json.h"

namespace web {

using namespace std::chrono;

namespace {

// Every file is zeb-web's own: no inline script, no other origin, no framing.
const char* const policy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Messages can carry bytes a client sent, and dump() throws on invalid UTF-8 by default. With
// `replace` such bytes become the replacement character and the reply still goes out. The -1 keeps
// the JSON on one line.
void reply(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

// For refusals zeb-web decides itself; failed() does the same for a zebkit::Error. Both put the
// details under "error", so a client has one place to look.
void refuse(httplib::Response& res, int status, std::string_view kind, const std::string& message) {
  reply(res, status, {{"error", vocabulary::errorjson(kind, message)}});
}

// Sorts failures by whose they are: 400 for a request that cannot work, 404 for a button that is
// not there, 503 when there is no bus to ask. A kind without a case falls to 502.
int statusof(zebkit::ErrorKind kind) {
  switch (kind) {
    case zebkit::ErrorKind::badargument:
    case zebkit::ErrorKind::wrongfamily:
      return 400;
    case zebkit::ErrorKind::notfound:
      return 404;
    case zebkit::ErrorKind::busunavailable:
    case zebkit::ErrorKind::noadapter:
      return 503;
    default:
      return 502;  // the bus or the button failed under the request
  }
}

void failed(httplib::Response& res, const zebkit::Error& error) {
  reply(res, statusof(error.kind()), {{"error", zebkit::errorjson(error)}});
}

// Printable in a log line whatever a client sent: no control characters, bounded.
std::string logtext(const std::string& text) {
  std::string shown;
  // Counts bytes, not characters: 70 bytes show as 64 and "...", and exactly 64 show whole. A
  // newline becomes '?', so a client cannot start a log line of its own. The cut may split a UTF-8
  // character, which reply() copes with.
  for (const char c : text.substr(0, 64)) shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return text.size() > 64 ? shown + "..." : shown;
}

std::string lower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 0x7F are where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string peer(const httplib::Request& req) {
  const std::string address = req.remote_addr.find(':') != std::string::npos ? "[" + req.remote_addr + "]" : req.remote_addr;
  return address + ":" + std::to_string(req.remote_port);
}

}  // namespace

void log(const std::string& line) {
  // One mutex for the whole process, since requests are answered on many threads; it keeps lines
  // from mixing. The flush makes a line visible at once.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cerr << "zeb-web: " << line << '\n' << std::flush;
}

// Accepts an IP address literal, "localhost" or a name from the settings, and then the port must
// match too. A foreign name that resolves to this machine is thereby refused. The given host is
// lowered but the names in the settings are compared as they stand, so they must be in lower case
// to match.
bool Server::hostallowed(const std::string& given, const Settings& settings) {
  const std::string host = lower(given);
  std::string name;
  std::string port;
  if (host.starts_with("[")) {
    // In "[::1]:8080" the name is "::1" and the rest ":8080". After the bracket there may be
    // nothing or a colon and the port; "[::1]8080" is refused.
    const auto close = host.find(']');
    if (close == std::string::npos) return false;
    name = host.substr(1, close - 1);
    const std::string rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, name.c_str(), &v6) != 1) return false;
  } else {
    // Without a colon, substr(0, npos) takes the whole text. A bare "::1" has its first colon at
    // 0, which leaves an empty name, so IPv6 needs the brackets.
    const auto colon = host.find(':');
    name = host.substr(0, colon);
    if (colon != std::string::npos) port = host.substr(colon + 1);
    in_addr v4{};
    const bool address = inet_pton(AF_INET, name.c_str(), &v4) == 1;
    bool named = name == "localhost";
    for (const std::string& allowed : settings.hosts) named = named || name == allowed;
    if (!address && !named) return false;
  }
  const std::string listening = std::to_string(settings.listen.port);
  // The port is compared as text. Listening on 8080, "localhost:8080" passes and "localhost" does
  // not; a host without a port stands for 80, the default of plain HTTP.
  return port == listening || (port.empty() && settings.listen.port == 80);
}

Server::Server(const Settings& settings, Hub& hub, const Recorder& recorder, std::string token)
    : settings_(settings), hub_(hub), recorder_(recorder), token_(std::move(token)), http_(std::make_unique<httplib::Server>()) {
  // With maxclients at 8 the pool has 24 threads, so eight open live streams still leave 16. If
  // the two numbers were equal, a full set of live pages would block all other requests, writes
  // included.
  const std::size_t threads = settings_.maxclients + 16;
  // Each live client holds a thread of the pool; the rest serve everything else.
  http_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  http_->set_payload_max_length(settings_.maxbody);
  http_->set_read_timeout(settings_.requesttime.count(), 0);
  http_->set_write_timeout(settings_.requesttime.count(), 0);
  http_->set_keep_alive_timeout(5);
  http_->set_keep_alive_max_count(100);
  // Set once for the server, so a route needs no headers of its own for this. "no-store" matters
  // for the API: a kept reply would show an earlier state of the bus.
  http_->set_default_headers({{"Content-Security-Policy", policy},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "no-referrer"},
                              {"X-Frame-Options", "DENY"},
                              {"Cross-Origin-Resource-Policy", "same-origin"},
                              {"Cache-Control", "no-store"}});
  routes();
}

Server::~Server() = default;

void Server::bind() {
  // A colon can only occur in an IPv6 address here, and the socket's family has to be chosen
  // before binding.
  if (settings_.listen.address.find(':') != std::string::npos) http_->set_address_family(AF_INET6);
  if (settings_.listen.port == 0) {
    const int port = http_->bind_to_any_port(settings_.listen.address);
    if (port > 0) {
      // Port 0 asks the system for a free port. The one it gave must be stored, because
      // hostallowed() compares the Host header with it and port() reports it; with 0 left there,
      // requests would be refused.
      settings_.listen.port = port;
      return;
    }
  } else if (http_->bind_to_port(settings_.listen.address, settings_.listen.port)) {
    return;
  }
  throw SettingsError("cannot listen on " + settings_.listen.address + " port " + std::to_string(settings_.listen.port) +
                        ": " + std::strerror(errno));
}

// Blocks until stop() is called from elsewhere. bind() must have succeeded first.
void Server::run() { http_->listen_after_bind(); }

int Server::port() const { return settings_.listen.port; }

void Server::stop() {
  // The hub is closed before the listener stops. run() returns only when the pool's threads have
  // finished, and a thread on a live stream may be waiting in take() for up to 15 seconds.
  hub_.close();
  http_->stop();
}

void Server::routes() {
  httplib::Server& http = *http_;
  http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // The library calls this handler for error statuses set by the routes as well. A body means
    // refuse() or failed() has already given the exact reason, which must not be overwritten.
    if (!res.body.empty()) return;
    switch (res.status) {
      case 404: return refuse(res, 404, "not found", "no such page");
      case 405: return refuse(res, 405, "method", "that method is not taken here");
      case 413: return refuse(res, 413, "too large", "the request's body is larger than zeb-web takes");
      case 414: return refuse(res, 414, "too large", "the request's address is longer than zeb-web takes");
      default: return refuse(res, res.status, "bad request", "the request is not one zeb-web can read (its headers too long, or not HTTP)");
    }
  });
  // For what a route does not catch itself: the button routes turn zebkit::Error into a reply,
  // while others, such as an exception of the JSON library, end here as 500. The empty catch
  // leaves "unknown" for something that is not a std::exception.
  http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
    std::string what = "unknown";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& caught) {
      what = caught.what();
    } catch (...) {
    }
    log("internal error: " + what);
    refuse(res, 500, "internal", "zeb-web failed to answer: " + what);
  });

  // Before any route: the request must be for this server, and from its own pages.
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string host = req.get_header_value("Host");
    if (!hostallowed(host, settings_)) {
      refuse(res, 421, "wrong host",
             "Host \"" + logtext(host) + "\" is not a name zeb-web answers to (give it with --host)");
      return httplib::Server::HandlerResponse::Handled;
    }
    // The page's own origin, over plain HTTP or through a proxy that speaks HTTPS.
    const std::string origin = req.get_header_value("Origin");
    if (req.has_header("Origin") && origin != "http://" + host && origin != "https://" + host) {
      refuse(res, 403, "foreign origin", "requests from pages of other origins are refused");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Catches requests from other sites that carry no Origin, such as an image or a link. A
    // browser or tool that does not send the header gives "" here and passes.
    if (req.get_header_value("Sec-Fetch-Site") == "cross-site") {
      refuse(res, 403, "foreign origin", "requests from pages of other sites are refused");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  const auto file = [this](const std::string& name, httplib::Response& res) {
    std::string type;
    const std::optional<std::string> body = asset(name, settings_.staticdir, type);
    if (!body) return refuse(res, 404, "not found", "no such file");
    res.set_content(*body, type.c_str());
  };
  // `file` is captured by copy because the local lambda is gone once routes() returns, while the
  // handlers run later. The same holds for `button` below.
  http.Get("/", [file](const httplib::Request&, httplib::Response& res) { file("index.html", res); });
  http.Get(R"(/static/([a-z0-9.-]+))", [file](const httplib::Request& req, httplib::Response& res) { file(req.matches[1], res); });

  http.Get("/api/bus", [this](const httplib::Request&, httplib::Response& res) { reply(res, 200, hub_.snapshot()); });
  http.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
    reply(res, 200, {{"events", hub_.events()}});
  });
  http.Get("/api/traffic", [this](const httplib::Request&, httplib::Response& res) {
    nlohmann::json traffic = hub_.lasttraffic();
    // Null means there is no operation to show yet; the empty list gives the page the same fields
    // to read either way. This changes the local copy, not what the hub keeps.
    if (traffic.is_null()) traffic = {{"records", nlohmann::json::array()}, {"operation", nullptr}};
    traffic["recorded"] = recorder_.canrecord();
    if (!recorder_.canrecord()) traffic["why"] = recorder_.whynot();
    reply(res, 200, traffic);
  });

  http.Get("/api/live", [this](const httplib::Request&, httplib::Response& res) {
    // A null subscriber is the hub's refusal, and 503 is sent before a stream begins; once
    // streaming starts the status can no longer change.
    std::shared_ptr<Subscriber> subscriber = hub_.subscribe();
    if (!subscriber)
      return refuse(res, 503, "too many clients",
                    "zeb-web already serves " + std::to_string(settings_.maxclients) + " live pages (--max-clients)");
    res.set_header("X-Accel-Buffering", "no");
    // The library calls the first lambda again and again after this handler has returned, so it
    // holds the subscriber by shared_ptr. Returning false ends the stream as broken; sink.done()
    // ends it properly.
    res.set_chunked_content_provider(
        "text/event-stream",
        [subscriber](std::size_t, httplib::DataSink& sink) {
          std::deque<std::string> frames = subscriber->take(seconds(15));
          // A comment now and then finds a client gone and keeps proxies from closing the stream.
          if (frames.empty() && !subscriber->closed()) frames.push_back(": still here\n\n");
          for (const std::string& frame : frames)
            if (!sink.write(frame.data(), frame.size())) return false;
          // Tested after the frames are written, so the last ones taken still reach the client
          // before the stream ends.
          if (subscriber->closed()) sink.done();
          return true;
        },
        [this, subscriber](bool) { hub_.unsubscribe(subscriber); });
  });

  // The button a path names, and the port it is on now.
  const auto button = [this](const httplib::Request& req, httplib::Response& res) -> std::optional<std::pair<zebkit::Rom, int>> {
    zebkit::Rom rom;
    try {
      rom = zebkit::Rom::parse(std::string(req.matches[1]));
    } catch (const zebkit::Error& error) {
      failed(res, error);
      return std::nullopt;
    }
    // The port comes from what the hub knows at this moment. On an empty result the refusal is
    // already in `res`, so callers just return.
    const std::optional<int> port = hub_.portof(rom);
    if (!port) {
      refuse(res, 404, "not found", "button " + rom.text() + " is not on the bus");
      return std::nullopt;
    }
    return std::make_pair(rom, *port);
  };

  // [^/]+ stops at a slash, so this pattern does not take the /clock address of the next route.
  http.Get(R"(/api/button/([^/]+))", [this, button](const httplib::Request& req, httplib::Response& res) {
    const auto found = button(req, res);
    if (!found) return;
    const auto [rom, port] = *found;
    try {
      reply(res, 200, operate(rom, port, "read", [&](zebkit::Bus& bus) { return readbutton(bus, port, rom); }));
    } catch (const zebkit::Error& error) {
      failed(res, error);
    }
  });
  http.Get(R"(/api/button/([^/]+)/clock)", [this, button](const httplib::Request& req, httplib::Response& res) {
    const auto found = button(req, res);
    if (!found) return;
    const auto [rom, port] = *found;
    try {
      // Goes straight to the hub's bus and not through operate(), so reading the clock does not
      // replace the traffic shown for the last operation. The shared_ptr keeps the bus alive
      // during the read.
      const std::shared_ptr<zebkit::Bus> bus = hub_.bus();
      if (!bus) throw zebkit::Error(zebkit::ErrorKind::busunavailable, "the bus is not there");
      reply(res, 200, readclock(*bus, port, rom));
    } catch (const zebkit::Error& error) {
      failed(res, error);
    }
  });

  http.Post(R"(/api/button/([^/]+))", [this, button](const httplib::Request& req, httplib::Response& res) {
    // An empty token means read-only, and this must be tested before the header: otherwise "Bearer
    // " with nothing after it would be compared with an empty token.
    if (token_.empty())
      return refuse(res, 403, "read only", "zeb-web runs read-only: start it with --writes to write buttons");
    const std::string authorization = req.get_header_value("Authorization");
    if (!authorization.starts_with("Bearer ")) {
      res.set_header("WWW-Authenticate", "Bearer");
      return refuse(res, 401, "no token", "a write needs the token, as \"Authorization: Bearer TOKEN\"");
    }
    // 7 is the length of "Bearer " with its space. The log line names the peer but not the token
    // that was tried.
    if (!sametoken(authorization.substr(7), token_)) {
      log(peer(req) + ": a write with a wrong token refused");
      res.set_header("WWW-Authenticate", "Bearer");
      return refuse(res, 401, "wrong token", "the token is not the one zeb-web was started with");
    }
    const std::string type = lower(req.get_header_value("Content-Type"));
    // The semicolon lets "application/json; charset=utf-8" through but not "application/jsonp".
    if (type != "application/json" && !type.starts_with("application/json;"))
      return refuse(res, 415, "not json", "a write's body is JSON, with Content-Type: application/json");
    // With `false` the parser does not throw on bad input but returns a discarded value, which the
    // next line tests.
    const nlohmann::json request = nlohmann::json::parse(req.body, nullptr, false);
    if (request.is_discarded()) return refuse(res, 400, "not json", "the body is not JSON");
    const auto found = button(req, res);
    if (!found) return;
    const auto [rom, port] = *found;
    std::string what;
    try {
      // Checked before describe(), which reads the fields without tests, and before operate(), so
      // a bad request causes no bus traffic. If it throws, `what` is still empty and the log says
      // "a write".
      checkwrite(rom, request);
      what = describe(request);
      const auto now = floor<seconds>(system_clock::now());
      nlohmann::json done = operate(rom, port, what, [&](zebkit::Bus& bus) { return write(bus, port, rom, request, now); });
      log(peer(req) + ": " + what + " on " + rom.text() + " (port " + std::to_string(port) + "): done");
      reply(res, 200, done);
    } catch (const zebkit::Error& error) {
      // The error text can quote parts of the request, so it goes through logtext() before it is
      // logged.
      log(peer(req) + ": " + (what.empty() ? std::string("a write") : what) + " on " + rom.text() + " refused or failed: " +
          logtext(error.what()));
      failed(res, error);
    }
  });
}

nlohmann::json Server::operate(const zebkit::Rom& rom, int port, const std::string& what,
                               const std::function<nlohmann::json(zebkit::Bus&)>& operation) {
  // Without recording, the operation runs on the hub's bus and leaves no traffic behind. A local
  // recorder needs that same bus, so its absence is reported here, before an operation is recorded
  // as begun.
  if (!recorder_.canrecord() || recorder_.local()) {
    const std::shared_ptr<zebkit::Bus> bus = hub_.bus();
    if (!bus) throw zebkit::Error(zebkit::ErrorKind::busunavailable, "the bus is not there");
    if (!recorder_.canrecord()) return operation(*bus);
  }
  // Declared outside the try because the catch needs them too: the lines gathered up to a failure
  // are published with the error.
  std::vector<std::string> lines;
  nlohmann::json result;
  nlohmann::json traffic = {{"time", zebkit::timetext(system_clock::now())}, {"operation", what}, {"rom", rom.text()},
                            {"port", port}};
  try {
    // The operation runs on a connection of its own, so the program's watcher must let go of
    // the port, which it keeps between its surveys while nobody in this process waits for the
    // bus: a session on another port of the program's bus waits its survey out and holds it
    // off meanwhile.
    if (recorder_.local()) {
      const std::shared_ptr<zebkit::Bus> bus = hub_.bus();
      if (!bus) throw zebkit::Error(zebkit::ErrorKind::busunavailable, "the bus is not there");
      recorder_.runlocal(*bus, port, [&] { result = operation(*bus); }, lines);
    } else {
      std::optional<zebkit::Session> holdoff;
      // The session must be on another port than the operation's: 1 holds 2, and any other port
      // holds 1. `holdoff` lives to the end of this block, so it is released after run() has
      // returned. If the hub has no bus there is nothing to hold off, and the recorder runs alone.
      if (const std::shared_ptr<zebkit::Bus> bus = hub_.bus()) holdoff.emplace(bus->session(port == 1 ? 2 : 1));
      recorder_.run(port, [&](zebkit::Bus& bus) { result = operation(bus); }, lines);
    }
  } catch (const zebkit::Error& error) {
    // A failed operation is published like a finished one, with its error and the records so far.
    // The bare `throw` passes the same exception on to the route, which turns it into a status.
    traffic["error"] = zebkit::errorjson(error);
    traffic["records"] = records(lines);
    hub_.traffic(traffic);
    throw;
  }
  traffic["error"] = nullptr;
  traffic["records"] = records(lines);
  hub_.traffic(traffic);
  return result;
}

}  // namespace web
