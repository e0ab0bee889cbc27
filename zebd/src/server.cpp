// SPDX-License-Identifier: MIT
#include "server.h"

#include <sys/socket.h>

#include <algorithm>
#include <ctime>
#include <deque>
#include <random>
#include <sstream>

#include "zebd/portwire.h"
#include "zebkit/json.h"

namespace zebd {

namespace {

using nlohmann::json;
using stream = asio::local::stream_protocol;

// Requests a client may have waiting; past it the server stops reading from it until
// they drain, so a client that floods waits instead of growing the queue.
constexpr std::size_t mostwaiting = 32;
// Replies and events a client has not read; past it the client is let go.
constexpr std::size_t mostunsent = 4 * 1024 * 1024;

// Built once per client from the credentials the kernel reports, so each log line names the
// process at the other end. A uid of -1, set when the lookup fails, shows as 4294967295.
std::string peername(const ucred& peer) {
  return "uid " + std::to_string(peer.uid) + " pid " + std::to_string(peer.pid);
}

}  // namespace

// Held by shared pointer: clients_ has one reference and each pending handler its own. A client
// erased from the map therefore lives on until its last handler has run, and that handler must
// test gone before it touches anything.
struct Server::Client {
  Client(stream::socket socket, std::uint64_t number, asio::io_context& io)
      : socket(std::move(socket)), number(number), slowtimer(io) {}

  stream::socket socket;
  std::uint64_t number;
  ucred peer{};
  std::string name;  // "uid U pid P", for the log

  // One read may bring several lines, or only a piece of one; takebytes sorts that out before the
  // next read overwrites these bytes.
  std::array<char, 4096> buffer{};
  std::string partial;       // the line being received
  bool discarding = false;   // inside a line too long to take, until its newline
  bool reading = false;
  asio::steady_timer slowtimer;
  // Goes up by one with each line received whole, so a timer handler that was already queued when
  // the line ended can tell it comes too late.
  std::uint64_t linenumber = 0;  // which line the slow timer is for

  std::deque<Request> waiting;
  // The front string is the one being written. Appending to a deque does not move its elements, so
  // the buffer handed to asio stays valid until the write handler pops it.
  std::deque<std::string> unsent;
  // Sum of the sizes in unsent, the string being written included.
  std::size_t unsentbytes = 0;
  bool writing = false;
  bool closing = false;  // let go once what is unsent is sent
  bool gone = false;
  bool subscribed = false;
  bool awaitingview = false;  // subscribed, the reply not sent yet: no events before it
};

Server::Server(asio::io_context& io, zebkit::Bus& bus, int listening, Log& log, Settings settings)
    : io_(io), bus_(bus), log_(log), settings_(std::move(settings)), acceptor_(io) {
  // The descriptor must already be bound and listening, as neither is done here. From now on the
  // acceptor owns it and closes it.
  acceptor_.assign(stream(), listening);
}

Server::~Server() = default;

void Server::start() { accept(); }

// A second call does nothing. The flag goes up before anything is torn down, so that handlers
// still queued, and the schedule() calls made from drop, start no new work.
void Server::stop() {
  if (stopped_) return;
  stopped_ = true;
  asio::error_code ignored;
  acceptor_.close(ignored);
  stopwatching();
  for (Lease& lease : leases_)
    if (lease.timer) lease.timer->cancel();
  // A copy, since drop erases from clients_ and would invalidate the iterator of a loop over the
  // map itself.
  const auto clients = clients_;
  for (const auto& [number, client] : clients) drop(client, "server stopping");
}

// One accept is pending at a time: the handler either asks for the next one at its end or, after
// an error, leaves that to the rest timer. The handlers hold a bare this, so the server must
// outlive them.
void Server::accept() {
  acceptor_.async_accept([this](const asio::error_code& error, stream::socket socket) {
    if (stopped_) return;
    if (error) {
      // Out of descriptors, the connection waits in the backlog: rest, with one line until an
      // accept works again, instead of trying again at once.
      if (!acceptresting_)
        log_.warning("accepting a client failed: " + error.message() + "; accepting rests for " +
                     std::to_string(acceptrest.count()) + " ms at a time until it works again");
      acceptresting_ = true;
      if (!accepttimer_) accepttimer_.emplace(io_);
      accepttimer_->expires_after(acceptrest);
      accepttimer_->async_wait([this](const asio::error_code& waited) {
        if (!waited && !stopped_) accept();
      });
      return;
    }
    if (acceptresting_) {
      acceptresting_ = false;
      log_.info("accepting clients again");
    }
    // With maxclients at 2, the third connection is refused and the first two go on undisturbed.
    if (clients_.size() >= settings_.maxclients) {
      refuse(std::move(socket));
    } else {
      // Numbers only go up and are not given out twice while the server runs; serveone takes its
      // turns in their order.
      auto client = std::make_shared<Client>(std::move(socket), nextid_++, io_);
      socklen_t length = sizeof client->peer;
      if (getsockopt(client->socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &client->peer, &length) != 0)
        client->peer = ucred{0, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
      client->name = peername(client->peer);
      // Entered in the map before the first send, because send may drop the client and drop
      // expects to find it there.
      clients_[client->number] = client;
      // Queued before the first read starts, so the greeting is the first line a client gets,
      // whatever it has sent already.
      send(client, greeting(settings_.version));
      read(client);
    }
    accept();
  });
}

// Takes the socket by value and closes it before returning; a refused connection never becomes a
// Client and uses up no number.
void Server::refuse(stream::socket socket) {
  // One line, sent without waiting: a client that does not read it loses only the line.
  const std::string line =
      errorreply(nullptr, "busy", "zebd serves at most " + std::to_string(settings_.maxclients) +
                                      " clients at once (--max-clients); try again later")
          .dump() +
      "\n";
  asio::error_code ignored;
  socket.non_blocking(true, ignored);
  (void)::send(socket.native_handle(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  socket.close(ignored);
  ++refusedsince_;
  const auto now = std::chrono::steady_clock::now();
  // At most one log line in ten seconds, with the refusals in between added up. After a line at 0
  // s, refusals at 3 s and 8 s are only counted, and one at 12 s logs "3 clients refused".
  if (now - lastrefusal_ >= std::chrono::seconds(10)) {
    log_.warning(std::to_string(refusedsince_) + (refusedsince_ == 1 ? " client" : " clients") +
                 " refused: already serving " + std::to_string(settings_.maxclients) + " (--max-clients)");
    lastrefusal_ = now;
    refusedsince_ = 0;
  }
}

// Safe to call at any time: it starts a read only if none is pending and the client is still
// wanted. When the waiting queue is full it simply returns, and serveone calls it again after
// taking a request out. Lines already in the buffer are still queued, so the queue can pass the
// limit by what one read brought.
void Server::read(const ClientPointer& client) {
  if (client->reading || client->gone || client->closing || client->waiting.size() >= mostwaiting) return;
  client->reading = true;
  client->socket.async_read_some(asio::buffer(client->buffer), [this, client](const asio::error_code& error, std::size_t count) {
    // Cleared first, or the read() at the end of this handler would return without reading on.
    client->reading = false;
    if (client->gone) return;
    // The normal end of a connection arrives here as an error too.
    if (error) {
      // A client that ends in the middle of a line gets told, if it still reads.
      if (!client->partial.empty() && !client->discarding) {
        send(client, errorreply(nullptr, "truncated", "the connection ended inside a request"));
        client->partial.clear();
      }
      // No more is read from now on; flush lets the client go at once if nothing is unsent,
      // otherwise after the last write.
      client->closing = true;
      flush(client);
      return;
    }
    // The bytes must be used up before read() is called, since the next read fills the same
    // buffer.
    takebytes(client, client->buffer.data(), count);
    read(client);
  });
}

// Cuts what arrived into lines, carrying an unfinished one over in partial. From "ab\ncd" the
// first round hands "ab" to takeline, and the second keeps "cd" and starts its timer.
void Server::takebytes(const ClientPointer& client, const char* bytes, std::size_t count) {
  std::string_view rest(bytes, count);
  // Checked each round, because a reply sent from inside the loop can drop the client.
  while (!rest.empty() && !client->gone && !client->closing) {
    const std::size_t newline = rest.find('\n');
    // Without a newline the length is npos, which makes the piece all that is left.
    const std::string_view piece = rest.substr(0, newline);
    if (client->discarding) {
      // The newline ends the skipping, and what follows it is taken as a fresh request.
      if (newline != std::string_view::npos) client->discarding = false;
    } else if (client->partial.size() + piece.size() > longestrequest) {
      // Refused once per line, as soon as the limit is passed. A line of exactly longestrequest
      // bytes is still taken; the newline does not count, a carriage return before it does.
      send(client, errorreply(nullptr, "toolarge",
                              "the request is longer than " + std::to_string(longestrequest) + " bytes"));
      log_.warning(client->name + ": a request longer than " + std::to_string(longestrequest) + " bytes refused");
      client->partial.clear();
      // If the newline is in this piece the long line is already over, and skipping on would
      // swallow the next request.
      client->discarding = newline == std::string_view::npos;
    } else if (newline == std::string_view::npos) {
      // Started by the first piece only, so a client that sends byte by byte does not push its own
      // deadline back.
      if (client->partial.empty()) armslowtimer(client);
      client->partial.append(piece);
    } else {
      client->partial.append(piece);
      std::string line = std::move(client->partial);
      // A moved-from string has no specified content, so it is emptied explicitly before the next
      // line is gathered in it.
      client->partial.clear();
      ++client->linenumber;
      client->slowtimer.cancel();
      takeline(client, line);
    }
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
}

void Server::armslowtimer(const ClientPointer& client) {
  const std::uint64_t line = client->linenumber;
  client->slowtimer.expires_after(settings_.requesttimeout);
  client->slowtimer.async_wait([this, client, line](const asio::error_code& error) {
    // Cancelling cannot call back a handler that is already queued without an error. The line
    // number catches a line that has ended since, and the empty partial one that was refused for
    // its length.
    if (error || client->gone || client->linenumber != line || client->partial.empty()) return;
    send(client, errorreply(nullptr, "slow", "the request did not end within " +
                                                 std::to_string(settings_.requesttimeout.count()) + " ms"));
    log_.warning(client->name + ": a request that did not end in time refused, client let go");
    client->partial.clear();
    // Set before flush: the error reply is usually still being written, and the write handler's
    // own flush then drops the client once it is out.
    client->closing = true;
    flush(client);
  });
}

// Good requests queue for their turn while bad ones are answered on the spot, so a refusal can
// overtake the replies to earlier requests. The id in the reply tells them apart.
void Server::takeline(const ClientPointer& client, std::string_view line) {
  // Accepts lines that end in CR LF as well.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Blank lines between requests are allowed, as a person typing into the socket makes them.
  if (line.find_first_not_of(" \t") == std::string_view::npos) return;
  auto parsed = parserequest(line);
  if (auto* refusal = std::get_if<Refusal>(&parsed)) {
    send(client, errorreply(refusal->id, refusal->error, refusal->message));
    return;
  }
  client->waiting.push_back(std::move(std::get<Request>(parsed)));
  schedule();
}

void Server::send(const ClientPointer& client, const json& message) {
  if (client->gone) return;
  // Compact output has no line break inside, which keeps one message to one line. Text that is not
  // valid UTF-8, such as in an error message, gets replacement characters instead of making dump
  // throw.
  std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
  text += '\n';
  client->unsentbytes += text.size();
  client->unsent.push_back(std::move(text));
  // The message just queued counts, and so does the one being written. The client may be gone when
  // send returns, so callers that go on must allow for that.
  if (client->unsentbytes > mostunsent) {
    drop(client, "it does not read its replies");
    return;
  }
  flush(client);
}

// Keeps one write going at a time, so that messages never mix on the socket; each finished write
// calls this again for the next one. An empty queue is also the moment a closing client is let go.
void Server::flush(const ClientPointer& client) {
  if (client->gone || client->writing) return;
  if (client->unsent.empty()) {
    if (client->closing) drop(client, "");
    return;
  }
  client->writing = true;
  asio::async_write(client->socket, asio::buffer(client->unsent.front()),
                    [this, client](const asio::error_code& error, std::size_t) {
                      client->writing = false;
                      if (client->gone) return;
                      if (error) {
                        drop(client, "");
                        return;
                      }
                      client->unsentbytes -= client->unsent.front().size();
                      client->unsent.pop_front();
                      flush(client);
                    });
}

void Server::drop(const ClientPointer& client, const std::string& why) {
  if (client->gone) return;
  // Set before the rest, so that anything reached from here that sends to this client, or drops it
  // again, returns at once.
  client->gone = true;
  if (!why.empty()) log_.info(client->name + " let go: " + why);
  asio::error_code ignored;
  client->slowtimer.cancel();
  client->socket.shutdown(stream::socket::shutdown_both, ignored);
  // Closing ends the pending read and write; their handlers still run, find gone set and return.
  client->socket.close(ignored);
  if (client->subscribed) subscriberleft();
  clients_.erase(client->number);
  // However a client goes, its ports are free again at once.
  for (int port = zebkit::firstport; port <= zebkit::lastport; ++port)
    if (leases_[port].holder == client.get()) endlease(port, false);
  // Requests of others may have waited for a port just freed.
  schedule();
}

// Any number of calls before the posted handler runs lead to one serveone. Posting, rather than
// calling, lets socket and timer handlers have their turn between two requests.
void Server::schedule() {
  if (scheduled_ || stopped_) return;
  scheduled_ = true;
  asio::post(io_, [this] {
    // Cleared before serveone, which calls schedule() itself for the request after.
    scheduled_ = false;
    serveone();
  });
}

bool Server::blocked(const Client& client, const Request& request) const {
  // An edit of the simulated bus is a button plugged in by hand: it does not wait for leases.
  const bool bus = request.op != Op::subscribe && request.op != Op::unsubscribe && request.op != Op::release &&
                   request.op != Op::zebsim;
  // A survey of the whole bus waits for every lease; a holder's own requests never do.
  if (!bus) return false;
  // A request with port 0 is compared with every port, any other only with its own.
  bool waits = false;
  for (int port = zebkit::firstport; port <= zebkit::lastport; ++port) {
    if (request.port != 0 && port != request.port) continue;
    const Lease& lease = leases_[port];
    if (lease.holder != nullptr && lease.holder != &client) {
      // The holder's renewals count down from the first moment someone waited.
      if (!lease.contended) lease.contended = std::chrono::steady_clock::now();
      // No early return: a whole-bus request held up by two leases must mark both as contended, or
      // the second could be renewed without bound.
      waits = true;
    }
  }
  return waits;
}

// Serves at most one request. With clients 3, 5 and 8 and 5 served last, it looks at 8, then 3,
// then 5. Only the front of each queue is considered, which keeps a client's requests in order. If
// all are blocked it ends without rescheduling; a lease that ends wakes it.
void Server::serveone() {
  if (stopped_) return;
  if (clients_.empty()) return;
  // The next client after the last one served, round the numbers, with a request it may run now.
  auto start = clients_.upper_bound(lastserved_);
  for (std::size_t looked = 0; looked < clients_.size(); ++looked, ++start) {
    if (start == clients_.end()) start = clients_.begin();
    // An own reference, as run may drop the client and so erase it from the map.
    const ClientPointer client = start->second;
    if (client->gone || client->waiting.empty() || blocked(*client, client->waiting.front())) continue;
    // A number rather than an iterator, so the turn goes on correctly after that client has left.
    lastserved_ = client->number;
    const Request request = std::move(client->waiting.front());
    client->waiting.pop_front();
    run(client, request);
    // The queue has become shorter, so reading that stopped at the limit can resume.
    read(client);
    schedule();
    return;
  }
}

void Server::run(const ClientPointer& client, const Request& request) {
  switch (request.op) {
    case Op::lease:
      lease(client, request);
      return;
    case Op::release:
      if (leases_[request.port].holder != client.get()) {
        send(client, errorreply(request.id, "badargument",
                                "port " + std::to_string(request.port) + " is not leased by this client"));
        return;
      }
      // Not an expiry, so no leaseexpired event is sent: the reply tells the holder.
      endlease(request.port, false);
      send(client, okreply(request.id, {{"port", request.port}}));
      return;
    case Op::subscribe:
      if (!client->subscribed) {
        client->subscribed = true;
        // Only the first subscriber starts the watcher; later ones share it, and subscriberleft
        // stops it with the last.
        if (subscribers_++ == 0) startwatching();
      }
      // Until the first pass is complete the view would lack buttons that are there, so the reply
      // is put off and sent from the view timer.
      if (watcher_ && watcher_->passes() == 0 && !watcher_->stopped()) {
        client->awaitingview = true;
        awaitingview_.emplace_back(client, request.id);
        armviewtimer();
        return;
      }
      send(client, okreply(request.id, {{"present", view()}}));
      // The buttons already there arrive first, as every subscriber sees the same view.
      for (const json& arrived : view()) send(client, arrived);
      return;
    case Op::port: {
      Lease& lease = leases_[request.port];
      if (lease.holder != client.get()) {
        send(client, errorreply(request.id, "badargument",
                                "port " + std::to_string(request.port) + " is not leased by this client"));
        return;
      }
      // A lease lasts while it is used.
      armlease(request.port);
      try {
        send(client, okreply(request.id, portcall(lease, request)));
      } catch (const zebkit::Error& error) {
        send(client, errorreply(request.id, zebkit::kindname(error.kind()), error.what()));
      }
      return;
    }
    case Op::zebsim:
      runzebsim(client, request);
      return;
    case Op::unsubscribe:
      if (client->subscribed) {
        client->subscribed = false;
        subscriberleft();
      }
      send(client, okreply(request.id));
      return;
    default:
      break;
  }
  const bool write = writes(request.op);
  // A write is acknowledged only once the bus file holds it: a failed save is its failure.
  const std::optional<zebkit::SaveState> before = write ? bus_.saves() : std::nullopt;
  try {
    json reply = runrequest(bus_, request, remembered_);
    // Compares counts, so that a write is blamed only for its own failed save: from 2 unsaved to 3
    // is a failure, while staying at 2 is not. Where there is no save state, or for a read, the
    // check is skipped.
    if (const std::optional<zebkit::SaveState> after = before ? bus_.saves() : std::nullopt;
        after && after->unsaved > before->unsaved) {
      const std::string message =
          describe(request) + ": the button holds the data, but the bus file does not: " + after->failure +
          (after->stopped ? "" : "; the next save (the next write, or zebd's stop) takes it along");
      log_.error(client->name + ": " + message);
      send(client, errorreply(request.id, "savefailed", message));
      return;
    }
    // Successful reads leave no log line; writes do, whether they succeed or fail.
    if (write) log_.info(client->name + ": " + describe(request) + ": done");
    send(client, okreply(request.id, std::move(reply)));
  } catch (const zebkit::Error& error) {
    if (write) log_.warning(client->name + ": " + describe(request) + ": " + error.what());
    send(client, errorreply(request.id, zebkit::kindname(error.kind()), error.what()));
  } catch (const std::exception& error) {
    log_.error(client->name + ": " + describe(request) + ": " + error.what());
    send(client, errorreply(request.id, "failed", error.what()));
  }
}

void Server::runzebsim(const ClientPointer& client, const Request& request) {
  if (!bus_.busfile()) {
    send(client, errorreply(request.id, "notsimulated",
                            "the served bus is not a simulated one; zebsim works on sim and simhost buses"));
    return;
  }
  zebkit::Bus::SimulatorCommand done;
  try {
    done = bus_.zebsim(request.args);
  } catch (const zebkit::Error& error) {
    // A failing command is still answered with an ok reply, carrying a status and error text like
    // those of a program that was run.
    done.err = "zebsim: " + std::string(error.what()) + "\n";
    done.status = 1;
  }
  if (done.changed) {
    // Buttons and adapters may have moved: what was remembered is looked at afresh.
    remembered_ = Remembered{};
    const std::string what = client->name + ": " + done.shown;
    // A command can fail after it has changed something, so that case is logged too, with the
    // first line of its error text.
    if (done.status == 0) log_.info(what + ": done");
    else log_.warning(what + ": " + done.err.substr(0, done.err.find('\n')));
  }
  send(client, okreply(request.id, {{"status", done.status}, {"out", done.out}, {"err", done.err}}));
}

// Gets here only after blocked() let the request through, so the port is free or already this
// client's.
void Server::lease(const ClientPointer& client, const Request& request) {
  Lease& lease = leases_[request.port];
  // Kept when the holder leases its own port again; otherwise a new lease request would get round
  // the bound that protects those waiting.
  if (lease.holder != client.get()) lease.contended.reset();
  lease.holder = client.get();
  lease.length = std::chrono::milliseconds(request.ms);
  const int port = request.port;
  armlease(port);
  log_.info(client->name + ": lease port " + std::to_string(port) + " for " + std::to_string(request.ms) + " ms");
  send(client, okreply(request.id, {{"port", port}, {"ms", request.ms}}));
}

// Looks at the front requests as blocked() does, but marks nothing. The list of operations that do
// not wait for leases must stay the same in both.
bool Server::waitedfor(int port) const {
  const Client* holder = leases_[port].holder;
  for (const auto& [number, client] : clients_)
    if (client.get() != holder && !client->gone && !client->waiting.empty()) {
      const Request& request = client->waiting.front();
      const bool onbus = request.op != Op::subscribe && request.op != Op::unsubscribe && request.op != Op::release &&
                         request.op != Op::zebsim;
      if (onbus && (request.port == 0 || request.port == port)) return true;
    }
  return false;
}

// Called for a new lease and for each port call, which restarts its time. A bound set for someone
// who has since left is lifted first.
void Server::armlease(int port) {
  Lease& lease = leases_[port];
  if (!lease.timer) lease.timer = std::make_unique<asio::steady_timer>(io_);
  const auto now = std::chrono::steady_clock::now();
  if (lease.contended && !waitedfor(port)) lease.contended.reset();
  // Suppose a lease of 5000 ms, a bound of 3000 ms and a wait begun at 0. Renewal at 1000 gives
  // 3000 instead of 6000; renewal at 4000 gives 4000, so the lease ends at once. The bound applies
  // at renewal only: a timer already running is not shortened.
  auto until = now + lease.length;
  // Someone waits: renewed no further than the bound from when they began to.
  if (lease.contended) until = std::min(until, std::max(now, *lease.contended + longestcontendedlease));
  // Setting a new time cancels the earlier wait, whose handler then returns on its error.
  lease.timer->expires_at(until);
  lease.timer->async_wait([this, port, holder = lease.holder](const asio::error_code& error) {
    // The captured holder is only compared, never followed, as that client may be gone by now.
    if (error || leases_[port].holder != holder) return;
    endlease(port, true);
  });
}

void Server::endlease(int port, bool expired) {
  Lease& lease = leases_[port];
  // Remembered before it is cleared, for the log line and the event. The pointer is still good
  // because drop ends all leases of a client before letting it go.
  Client* holder = lease.holder;
  lease.holder = nullptr;
  lease.contended.reset();
  if (lease.timer) lease.timer->cancel();
  // A holder that went in the middle of a sequence leaves the adapter closed, as a
  // program that ends does.
  lease.session.reset();
  if (expired && holder != nullptr) {
    log_.info(holder->name + ": lease of port " + std::to_string(port) + " ran out");
    for (const auto& [number, client] : clients_)
      if (client.get() == holder) send(client, {{"event", "leaseexpired"}, {"port", port}});
  }
  schedule();
}

// The caller has checked that the client holds the lease. The session made by open stays in the
// lease, so reset, bit and byte calls from separate requests form one sequence, until close or the
// end of the lease.
json Server::portcall(Lease& lease, const Request& request) {
  if (request.call == PortCall::open) {
    // Opening an open port keeps its session and reports its state again. A missing adapter is a
    // "noanswer" status, not an error.
    if (!lease.session) lease.session.emplace(bus_.session(request.port));
    buslink::Port& master = lease.session->master();
    return {{"status", lease.session->adapter() ? "ok" : "noanswer"},
            {"canswitch", master.canswitchspeed()},
            {"speed", speedtoken(master.speed())}};
  }
  if (request.call == PortCall::close) {
    // Closing a port that is not open is answered with ok as well.
    lease.session.reset();
    return {{"status", "ok"}};
  }
  if (!lease.session)
    throw zebkit::Error(zebkit::ErrorKind::badargument, "port " + std::to_string(request.port) + " is not open");
  buslink::Port& master = lease.session->master();
  // One value serves as the bit, the byte or the search direction, depending on the call. Only its
  // low eight bits are kept: 0x1ff becomes 0xff.
  const auto byte = static_cast<std::uint8_t>(request.value);
  switch (request.call) {
    case PortCall::reset:
      return {{"status", statustoken(master.reset())}};
    case PortCall::bit: {
      const buslink::Slot slot = master.bitslot(byte);
      return {{"status", statustoken(slot.status)}, {"bit", slot.bit}};
    }
    case PortCall::byte: {
      buslink::Status status = buslink::Status::ok;
      const std::uint8_t value = master.byteslot(byte, &status);
      return {{"status", statustoken(status)}, {"value", value}};
    }
    case PortCall::search: {
      const buslink::SearchStep step = master.searchstep(byte);
      return {{"status", statustoken(step.status)}, {"bit", step.bit}, {"complement", step.complement},
              {"direction", step.direction}};
    }
    case PortCall::select: {
      // The master makes the slots one by one, as the library would: the same traffic, one exchange.
      const buslink::Replay replay = master.replayrom(*request.rom, request.strict);
      return {{"status", statustoken(replay.status)}, {"walked", replay.walked}};
    }
    case PortCall::speed: {
      const buslink::Status status = master.setspeed(request.overdrive ? buslink::Speed::overdrive : buslink::Speed::normal);
      // Reports the speed in force afterwards, which need not be the one asked for.
      return {{"status", statustoken(status)}, {"speed", speedtoken(master.speed())}};
    }
    default:
      return {{"status", "fault"}};
  }
}

void Server::startwatching() {
  if (stopped_) return;
  // What an earlier watcher found may have left since, so the view starts empty and is filled by
  // the new watcher's arrivals.
  present_.clear();
  try {
    zebkit::WatchOptions options;
    options.interval = settings_.watchperiod;
    watcher_ = std::make_unique<zebkit::Watcher>(bus_, options);
    // asio closes what it holds: a copy of the watcher's descriptor, which stays the watcher's.
    watchready_.emplace(io_, dup(watcher_->fd()));
  } catch (const std::exception& error) {
    // The subscription itself stands: with no watcher, run answers it at once with an empty view.
    log_.error(std::string("cannot watch the bus: ") + error.what());
    watcher_.reset();
    return;
  }
  awaitevents();
}

void Server::stopwatching() {
  // The wait on the descriptor goes before the watcher it belongs to.
  watchready_.reset();
  // Waits for the watcher's survey of a port to end.
  watcher_.reset();
}

json Server::view() const {
  // In search order, port by port, as a watcher of one's own would find them.
  std::vector<const zebkit::Event*> inorder;
  // Pointers are sorted instead of copies; they stay valid because present_ does not change during
  // the call.
  for (const auto& [key, arrived] : present_) inorder.push_back(&arrived);
  std::sort(inorder.begin(), inorder.end(), [](const zebkit::Event* a, const zebkit::Event* b) {
    return a->port != b->port ? a->port < b->port : a->rom.busorderless(b->rom);
  });
  json list = json::array();
  for (const zebkit::Event* arrived : inorder) list.push_back(event(*arrived));
  return list;
}

// Looks every 10 ms whether the first pass is done, and one timer serves all who wait. Subscribers
// at 0, 4 and 8 ms each restart it, so the first look comes at 18 ms and answers all three.
void Server::armviewtimer() {
  if (!viewtimer_) viewtimer_.emplace(io_);
  viewtimer_->expires_after(std::chrono::milliseconds(10));
  viewtimer_->async_wait([this](const asio::error_code& error) {
    if (error || stopped_) return;
    if (watcher_ && watcher_->passes() == 0 && !watcher_->stopped()) {
      armviewtimer();
      return;
    }
    // Events still queued go into present_ before the view is built. Those waiting are skipped as
    // they go out, since the view already contains them.
    if (watcher_) takeevents();
    auto waiting = std::move(awaitingview_);
    awaitingview_.clear();
    for (const auto& [client, id] : waiting) {
      if (client->gone || !client->awaitingview) continue;
      client->awaitingview = false;
      send(client, okreply(id, {{"present", view()}}));
      for (const json& arrived : view()) send(client, arrived);
    }
  });
}

void Server::subscriberleft() {
  if (--subscribers_ == 0) stopwatching();
}

void Server::awaitevents() {
  if (!watchready_) return;
  // The wait only reports that the descriptor is readable, once; the events are fetched by
  // takeevents, and the wait is then set up anew.
  watchready_->async_wait(asio::posix::stream_descriptor::wait_read, [this](const asio::error_code& error) {
    if (error || !watcher_) return;
    takeevents();
    // Returns at once if takeevents has closed the descriptor, which ends the chain.
    awaitevents();
  });
}

// Empties the watcher's queue, keeping present_ in step with the events passed on. If the watcher
// throws halfway, the events already taken are still sent.
void Server::takeevents() {
  std::vector<json> events;
  try {
    while (std::optional<zebkit::Event> got = watcher_->next()) {
      const auto key = std::make_pair(got->port, got->rom.bytes());
      if (got->kind == zebkit::Event::Kind::arrived) present_[key] = *got;
      else present_.erase(key);
      events.push_back(event(*got));
    }
  } catch (const std::exception& error) {
    log_.error(std::string("watching the bus failed: ") + error.what());
  }
  if (watcher_->stopped() && !watcher_->next()) {
    // Stopped by an error: the subscribers hear no more until they subscribe again.
    watchready_.reset();
  }
  if (events.empty()) return;
  // A copy again, as send may drop a client. Dropping the last subscriber also destroys the
  // watcher, so watcher_ must not be used from here on.
  const auto clients = clients_;
  for (const auto& [number, client] : clients)
    if (client->subscribed && !client->awaitingview)
      for (const json& message : events) send(client, message);
}

json Server::event(const zebkit::Event& event) { return zebkit::eventjson(event); }

}  // namespace zebd
