// SPDX-License-Identifier: MIT
// The bus traffic trace: a platform that forwards every register access to the
// backend it wraps and decodes the adapter cycles it sees into readable lines.
// It knows nothing of the library's state, so it reads hardware as well as the model.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "buslink/buslink.h"

namespace platform {

struct TraceTotals {
  std::uint64_t slotcycles = 0;   // reset, write-1 and write-0 cycles
  std::uint64_t resets = 0;       // bus resets (two reset cycles each)
  std::uint64_t bytes = 0;        // whole bytes: ROM commands, ROM data, device command bytes
  std::uint64_t toggles = 0;      // speed toggles, mode switches included
  std::uint64_t probes = 0;
  std::uint64_t unanswered = 0;   // slot cycles whose waits ran into the poll limit
  std::uint64_t timerlatches = 0;
  std::uint64_t othercycles = 0;  // cycles with a pattern the adapter does not know
};

// Register accesses in, trace lines out.
class TraceDecoder {
 public:
  explicit TraceDecoder(std::function<void(const std::string&)> line) : line_(std::move(line)) {}

  void out(std::uint16_t address, std::uint8_t value);
  void in(std::uint16_t address, std::uint8_t value);
  void maskinterrupts();
  // Writes what is still pending (an open command, an adapter close); more traffic may follow.
  void flush();
  const TraceTotals& totals() const { return totals_; }

 private:
  enum class Kind { slot, toggle, probe, other };
  struct CycleEvent {
    Kind kind;
    std::uint8_t pattern;
    std::uint8_t result;  // the slot's bit, or the speed report
    bool unanswered;
  };
  // One adapter cycle as the registers show it: lead-in, pattern, trigger, samples, release.
  struct Cycle {
    bool active = false;
    std::uint8_t pattern = 0;
    bool patternseen = false;
    bool triggered = false;
    bool probe = false;      // interrupts masked between pattern and trigger
    int phase = 0;           // 0 waiting low, 1 waiting high, 2 after FEh, 3 re-sample
    bool firstsample = false;
    std::uint8_t report = 0;
    std::uint8_t result = 1;
    std::uint32_t misses = 0;  // unsuccessful reads of the two waits
  };
  enum class Stage { romcommand, search, romdata, content, none };
  struct Transaction {
    bool open = false;
    bool afterreset = false;
    Stage stage = Stage::romcommand;
    std::uint8_t romcommand = 0;
    bool named = false;  // a known ROM command: the next byte is a device command
    int bits = 0;
    std::uint8_t written = 0;
    std::uint8_t read = 0;
    int position = 0;  // ROM bit 0-63
    int step = 0;      // search: bit, complement, direction
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    buslink::RomData rom{};
    std::vector<int> discrepancies;
    int index = 0;  // content byte
    std::uint8_t command = 0;
    std::string text;
    int online = 0;
    char direction = 0;
    std::uint64_t unanswered = 0;
  };
  enum class AdapterState { unknown, answering, silent };

  void base(std::uint16_t address);
  void release();
  void event(const CycleEvent& e);
  void slot(const CycleEvent& e);
  void bit(std::uint8_t written, std::uint8_t read, bool unanswered);
  void romcommanddone();
  void contentbyte(std::uint8_t written, std::uint8_t read);
  void endtransaction();
  void endreset();
  void endtoggles(std::size_t count);
  void endattempts(bool probed, std::uint8_t report);
  void emit(const std::string& text) { line_(text); }

  std::function<void(const std::string&)> line_;
  TraceTotals totals_;
  std::uint16_t base_ = 0;
  std::uint8_t control_ = 0;
  Cycle cycle_;
  Transaction transaction_;
  bool pendingreset_ = false;  // the first reset cycle of a bus reset
  CycleEvent firstreset_{};
  std::vector<std::uint8_t> toggles_;
  bool checking_ = false;  // a mode switch's answer check is under way
  // How each mode switch's check went: the adapter answered 1, answered 0, or not at all.
  enum class Check { passed, readzero, unanswered };
  std::vector<Check> attempts_;
  AdapterState states_[3] = {AdapterState::unknown, AdapterState::unknown, AdapterState::unknown};
};

// A polling loop (clockview closes and reopens the adapter on every pass) writes the same
// lines over and over: a run of one to four lines that repeats is written twice, then counted.
class RepeatFilter {
 public:
  explicit RepeatFilter(std::function<void(const std::string&)> out) : out_(std::move(out)) {}
  void line(const std::string& text);
  // Writes the count of a repeat under way, and the part of the run it broke off in.
  void flush();

 private:
  void write(const std::string& text);

  std::function<void(const std::string&)> out_;
  std::vector<std::string> recent_;  // the last eight lines written
  std::vector<std::string> block_;   // the run being counted
  std::size_t at_ = 0;               // lines of the next repeat seen so far
  std::uint64_t repeats_ = 0;
};

// A platform that traces the one it wraps.
class Tracer final : public buslink::Platform {
 public:
  // The trace goes to `out`, which stays the caller's.
  Tracer(buslink::Platform& backend, std::FILE* out, const std::string& title);
  // Opens (truncates) the file at `path` and takes the backend; null with `error` set when
  // the file cannot be opened.
  static std::unique_ptr<Tracer> open(const std::string& path, std::unique_ptr<buslink::Platform> backend,
                                      const std::string& title, std::string& error);
  ~Tracer() override;
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  std::uint8_t in(std::uint16_t address) override;
  void out(std::uint16_t address, std::uint8_t value) override;
  bool interruptsenabled() override { return backend_->interruptsenabled(); }
  void maskinterrupts() override;
  void unmaskinterrupts() override { backend_->unmaskinterrupts(); }
  void spin(std::uint64_t iterations) override { backend_->spin(iterations); }

  // Pending lines and the run totals, once; the destructor does it when nobody did.
  void finish();
  const TraceTotals& totals() const { return decoder_.totals(); }
  buslink::Platform& backend() { return *backend_; }

 private:
  void write(const std::string& text);

  std::unique_ptr<buslink::Platform> owned_;
  buslink::Platform* backend_;
  std::FILE* out_;
  bool ownsout_ = false;
  std::string path_;
  bool finished_ = false;
  RepeatFilter repeats_;
  TraceDecoder decoder_;
};

// The name of a ROM command or of a device command, empty when unknown.
std::string romcommandname(std::uint8_t command);
std::string devicecommandname(std::uint8_t command);

}  // namespace platform
