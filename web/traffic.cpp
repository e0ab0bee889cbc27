// SPDX-License-Identifier: MIT
#include "traffic.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "table/busform.h"
#include "trace/porttrace.h"
#include "trace/writer.h"
#include "zebd/client.h"
#include "zebd/remoteport.h"
#include "zebd/socketpath.h"

namespace web {

namespace {

std::string formtext(const std::string& form) {
  if (!form.empty()) return form;
  const char* value = std::getenv("ZEB_BUS");
  return value == nullptr || value[0] == '\0' ? "sim" : value;
}

bool hexbyte(const std::string& word) {
  return word.size() == 2 && std::isxdigit(static_cast<unsigned char>(word[0])) &&
         std::isxdigit(static_cast<unsigned char>(word[1]));
}

// "> 0F 60 00 < 1F": each byte with the way it went, a direction holding until the next.
nlohmann::json bytes(const std::string& text) {
  nlohmann::json list = nlohmann::json::array();
  std::istringstream words(text);
  std::string word;
  std::string direction = ">";
  while (words >> word) {
    if (word == ">" || word == "<") direction = word;
    else if (hexbyte(word) || word == "**" || word == "??") list.push_back({{"dir", direction}, {"hex", word}});
  }
  return list;
}

}  // namespace

Recorder::Recorder(const std::string& form) {
  const std::string text = formtext(form);
  const table::BusForm parsed = table::parsebusform(std::string_view(text), "sim, simhost, parport, rawio, serial, zebd");
  if (parsed.kind == table::BusForm::Kind::invalid) throw std::invalid_argument(parsed.error);
  if (parsed.kind == table::BusForm::Kind::zebd) {
    socket_ = parsed.path.empty() ? zebd::clientsocketpath() : parsed.path;
  } else {
    whynot_ = "the traffic is recorded on a bus that zebd serves (ZEB_BUS=zebd); this one is " + text;
  }
}

std::optional<std::string> Recorder::probe() const {
  if (!socket_) return std::nullopt;
  try {
    zebd::Client::connect(*socket_, std::chrono::seconds(2));
  } catch (const zebd::ClientError& error) {
    return "zebd on " + *socket_ + ": " + error.what();
  }
  return std::nullopt;
}

void Recorder::run(int port, const std::function<void(zebkit::Bus&)>& operation, std::vector<std::string>& lines) const {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  if (out == nullptr) throw zebkit::Error(zebkit::ErrorKind::busunavailable, "cannot record the traffic: out of memory");
  const auto collect = [&] {
    std::fclose(out);
    std::istringstream text(std::string(buffer, size));
    std::free(buffer);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
  };
  try {
    std::vector<std::unique_ptr<buslink::Port>> ports;
    try {
      ports = zebd::clientports(*socket_);
    } catch (const std::exception& error) {
      throw zebkit::Error(zebkit::ErrorKind::busunavailable, error.what());
    }
    const auto index = static_cast<std::size_t>(port - 1);
    if (index < ports.size() && ports[index]) {
      const std::string where = "port " + zebkit::portaddress(port) + " of zebd on " + *socket_;
      ports[index] = std::make_unique<trace::PortTracer>(std::move(ports[index]),
                                                            std::make_unique<trace::TraceWriter>(out), "zeb-web", where);
    }
    {
      zebkit::Bus bus(std::move(ports));
      operation(bus);
    }
  } catch (...) {
    collect();
    throw;
  }
  collect();
}

nlohmann::json records(const std::vector<std::string>& lines) {
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& line : lines) {
    std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) continue;
    const std::string text = line.substr(indent);
    nlohmann::json record = {{"text", text}};
    const auto colon = text.find(": ");
    const bool coded = text.size() > 4 && hexbyte(text.substr(0, 2)) && text[2] == 'h' && text[3] == ' ';
    if (indent == 0 && text.starts_with("reset")) {
      record["kind"] = "reset";
      record["presence"] = text.find("no presence") == std::string::npos && text.find("presence") != std::string::npos;
    } else if (indent == 0 && text.starts_with("speed")) {
      record["kind"] = "speed";
    } else if (indent == 0 && (text.starts_with("adapter") || text.starts_with("master"))) {
      record["kind"] = "adapter";
    } else if (indent == 0 && text.starts_with("port ")) {
      record["kind"] = "port";
    } else if (indent == 0 && (text.starts_with("totals") || text.starts_with("simulated bus") || text.starts_with("bus trace"))) {
      record["kind"] = "totals";
    } else if (coded && indent <= 2) {
      record["kind"] = "rom";
      record["code"] = text.substr(0, 2);
      record["name"] = text.substr(4, colon == std::string::npos ? std::string::npos : colon - 4);
      record["detail"] = colon == std::string::npos ? "" : text.substr(colon + 2);
    } else if (coded && colon != std::string::npos) {
      record["kind"] = "command";
      record["code"] = text.substr(0, 2);
      record["name"] = text.substr(4, colon - 4);
      record["bytes"] = bytes(text.substr(colon + 2));
    } else if (text.starts_with("> ") || text.starts_with("< ")) {
      record["kind"] = "data";
      record["bytes"] = bytes(text);
    } else {
      record["kind"] = "note";
    }
    list.push_back(record);
  }
  return list;
}

}  // namespace web
