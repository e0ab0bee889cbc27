// SPDX-License-Identifier: MIT
// A real zebd started for one test, on a socket and a bus file of its own.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/busfile.h"
#include "zebd/client.h"

namespace zebd::testing {

class Served : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder = std::filesystem::temp_directory_path() /
             ("zebd-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    socket = (folder / "zebd.sock").string();
    bus = (folder / "bus.json").string();
    log = (folder / "zebd.log").string();
    std::ofstream(bus) << sim::demobus(1798675200).dump(2);
  }
  void TearDown() override {
    if (server > 0) {
      kill(server, SIGKILL);
      waitpid(server, nullptr, 0);
    }
    std::filesystem::remove_all(folder);
  }

  // Starts the server and waits until it takes connections.
  void start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {ZEBD_BINARY, "--foreground", "--socket", socket, "--bus", "sim:" + bus};
    args.insert(args.end(), extra.begin(), extra.end());
    server = spawn(args, log);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      try {
        Client::connect(socket, std::chrono::seconds(5));
        return;
      } catch (const ClientError&) {
        int status = 0;
        if (waitpid(server, &status, WNOHANG) == server) {
          server = 0;
          FAIL() << "zebd ended at the start: " << logtext();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    FAIL() << "zebd did not listen in time: " << logtext();
  }

  // Sends `signal` and returns the exit status.
  int stop(int signal = SIGTERM) {
    kill(server, signal);
    int status = 0;
    waitpid(server, &status, 0);
    server = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  static pid_t spawn(const std::vector<std::string>& args, const std::string& output) {
    const pid_t child = fork();
    if (child == 0) {
      std::vector<char*> argv;
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return child;
  }

  std::string logtext() const {
    std::ostringstream text;
    text << std::ifstream(log).rdbuf();
    return text.str();
  }
  nlohmann::json busfile() const { return nlohmann::json::parse(std::ifstream(bus)); }

  Client connect() { return Client::connect(socket); }

  struct Run {
    int status;
    std::string out;
    std::string err;
  };
  // A program run as a user runs it, with ZEB_BUS set to `bus` and `input` on its stdin.
  Run program(const std::string& command, const std::string& busform, const std::string& input = "") const {
    const std::filesystem::path in = folder / "in", out = folder / "out", err = folder / "err";
    std::ofstream(in) << input;
    const std::string line = "env -u ZEB_TRACE ZEB_BUS='" + busform + "' " + command + " <'" + in.string() + "' >'" +
                             out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(line.c_str());
    auto text = [](const std::filesystem::path& path) {
      std::ostringstream read;
      read << std::ifstream(path).rdbuf();
      return read.str();
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(out), text(err)};
  }
  // A second bus file, a copy of this one as it stands, for the same run on the bus itself.
  std::string copyofbus() const {
    const std::string copy = (folder / "direct.json").string();
    std::filesystem::copy_file(bus, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
  }

  // A raw connection, greeting read, for bytes that are not the protocol.
  int raw() const {
    sockaddr_un unix{};
    unix.sun_family = AF_UNIX;
    socket.copy(unix.sun_path, sizeof unix.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&unix), sizeof unix) != 0) return -1;
    readline(fd);
    return fd;
  }
  // One line from a raw connection, or "" at its end.
  static std::string readline(int fd) {
    std::string line;
    char c = 0;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') line += c;
    return line;
  }
  static void sendall(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t count = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (count <= 0) return;
      sent += static_cast<std::size_t>(count);
    }
  }

  std::filesystem::path folder;
  std::string socket, bus, log;
  pid_t server = 0;
};

// The demo bus's buttons.
inline const std::string clockrom = "04 3C 1A 00 00 00 00 A5";
inline const std::string memoryrom = "0C 01 00 00 00 00 00 32";
inline const std::string subkeyrom = "02 11 22 33 44 55 66 32";

// A page of one repeated byte, so a torn write would show as a mix.
inline std::string filled(unsigned byte) {
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", byte & 0xFF);
  std::string page;
  for (int i = 0; i < 32; ++i) page += digits;
  return page;
}

// A memory page as the bus file holds it (64 hex digits, 00h when not stored).
inline std::string filepage(const nlohmann::json& document, const std::string& rom, int page) {
  for (const auto& port : document["ports"])
    for (const auto& device : port.value("devices", nlohmann::json::array())) {
      std::string text = device["rom"];
      if (rom.starts_with(text.substr(0, 20))) {
        const auto& pages = device.value("pages", nlohmann::json::array());
        if (page < static_cast<int>(pages.size())) {
          std::string stored = pages[page];
          for (char& c : stored) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          return stored;
        }
        return std::string(64, '0');
      }
    }
  return "";
}

}  // namespace zebd::testing
