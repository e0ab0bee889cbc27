// SPDX-License-Identifier: MIT
#include "platform/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "boundary/adapter.h"
#include "sim/machine.h"

namespace platform {

namespace {

using namespace buslink::adapter;

constexpr std::uint16_t timercommand = 0x43;
// The library gives a wait up after this many unsuccessful reads and calls the slot unanswered.
constexpr std::uint32_t pollgiveup = 2000;
constexpr int bytesperline = 32;

std::string hex(std::uint8_t value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return {digits[value >> 4], digits[value & 0x0F]};
}

std::string romhex(const buslink::RomData& rom) {
  std::string text;
  for (std::size_t i = 0; i < rom.size(); ++i) {
    if (i > 0) text += ' ';
    text += hex(rom[i]);
  }
  return text;
}

// The table entry (0-2) whose three registers hold `address`, -1 for none.
int portof(std::uint16_t address, int& offset) {
  for (int i = 0; i < 3; ++i) {
    if (address >= buslink::porttable[i] && address <= buslink::porttable[i] + 2) {
      offset = address - buslink::porttable[i];
      return i;
    }
  }
  return -1;
}

int portindex(std::uint16_t base) {
  int offset = 0;
  return portof(base, offset);
}

// The library's response test: status bit 7 inverted, or bit 4.
std::uint8_t response(std::uint8_t status) { return responsehigh(status) ? 1 : 0; }

// Password bytes go to the bus in the clear; the trace never shows them. Indexes count the
// command byte as 0: address, complement, 8 ID bytes read, then (5Ah) the echo and new ID
// before the new password, or (99h, 66h) the password at once.
bool secret(std::uint8_t command, int index) {
  if (command == 0x5A) return index >= 27 && index < 35;
  if (command == 0x99 || command == 0x66) return index >= 11 && index < 19;
  return false;
}

// The command byte and the address or status bytes after it: they go on the command's first
// line, so that the data after them lines up in rows of 32, as pages are.
int headersize(std::uint8_t command) {
  switch (command) {
    case 0xAA:  // then TA1, TA2, E/S come back
    case 0x55:  // TA1, TA2, E/S
      return 4;
    case 0x0F:
    case 0xF0:
    case 0x5A:
    case 0x99:
    case 0x66:
    case 0x96:
    case 0x69:
      return 3;
    default:
      return 0;
  }
}

// Whether the master writes ('>') or reads ('<') byte `index` of a known command, 0 unknown.
char directionof(std::uint8_t command, int index) {
  switch (command) {
    case 0x0F:
    case 0x55:
    case 0x96:
      return '>';
    case 0xAA:
      return index < 1 ? '>' : '<';
    case 0xF0:
    case 0x69:
      return index < 3 ? '>' : '<';
    case 0x5A:
    case 0x99:
      return index < 3 || index >= 11 ? '>' : '<';
    case 0x66:
      return index < 3 || (index >= 11 && index < 19) ? '>' : '<';
    default:
      return 0;
  }
}

std::string attempts(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " attempt" : " attempts");
}

const char* speedname(std::uint8_t report) { return report ? "overdrive" : "normal"; }

}  // namespace

std::string romcommandname(std::uint8_t command) {
  switch (command) {
    case 0xF0: return "search";
    case 0x55: return "match ROM";
    case 0xCC: return "skip ROM";
    case 0x33: return "read ROM";
    case 0x3C: return "overdrive skip";
    default: return "";
  }
}

std::string devicecommandname(std::uint8_t command) {
  switch (command) {
    case 0x0F: return "write scratchpad";
    case 0xAA: return "read scratchpad";
    case 0x55: return "copy scratchpad";
    case 0xF0: return "read memory";
    case 0x5A: return "write password";
    case 0x99: return "write subkey";
    case 0x66: return "read subkey";
    case 0x96: return "write subkey scratchpad";
    case 0x69: return "read subkey scratchpad";
    default: return "";
  }
}

// Register level: one adapter cycle from the lead-in to the release of the trigger.

void TraceDecoder::base(std::uint16_t address) {
  if (address == base_) return;
  flush();
  base_ = address;
  cycle_ = Cycle{};
  char text[32];
  std::snprintf(text, sizeof text, "port %Xh (LPT%d)", address, portindex(address) + 1);
  emit(text);
}

void TraceDecoder::out(std::uint16_t address, std::uint8_t value) {
  if (address == timercommand) {
    ++totals_.timerlatches;
    return;
  }
  int offset = 0;
  const int port = portof(address, offset);
  if (port < 0 || offset == 1) return;
  base(buslink::porttable[port]);
  if (offset == 0) {
    if (value == leadin) {
      cycle_ = Cycle{};
      cycle_.active = true;
      return;
    }
    if (!cycle_.active) return;
    if (!cycle_.triggered) {
      if (!cycle_.patternseen) {
        cycle_.pattern = value;
        cycle_.patternseen = true;
      }
      return;
    }
    if (value == writeone) cycle_.phase = cycle_.phase == 0 ? 1 : 3;
    if (value == writezero) cycle_.phase = 2;
    return;
  }
  const bool rising = (value & triggerbit) && !(control_ & triggerbit);
  const bool falling = !(value & triggerbit) && (control_ & triggerbit);
  control_ = value;
  if (rising && cycle_.active && cycle_.patternseen && !cycle_.triggered) {
    cycle_.triggered = true;
  } else if (falling && cycle_.triggered) {
    release();
  }
}

void TraceDecoder::in(std::uint16_t address, std::uint8_t value) {
  int offset = 0;
  const int port = portof(address, offset);
  if (port < 0 || offset != 1) return;
  base(buslink::porttable[port]);
  if (!cycle_.triggered) return;
  const std::uint8_t s = response(value);
  if (!cycle_.firstsample) {
    cycle_.firstsample = true;
    cycle_.report = s;
    // A probe's or toggle's first read is its report, not part of a wait.
    if (cycle_.probe || cycle_.pattern == speedcmd) return;
  }
  switch (cycle_.phase) {
    case 0:
      if (s != 0) ++cycle_.misses;
      break;
    case 1:
      if (s != 1) ++cycle_.misses;
      break;
    case 2:
      cycle_.result = s;
      break;
    default:
      break;
  }
}

void TraceDecoder::maskinterrupts() {
  // Only the speed probe masks between its pattern and its trigger.
  if (cycle_.active && cycle_.patternseen && !cycle_.triggered) cycle_.probe = true;
}

void TraceDecoder::release() {
  const Cycle c = cycle_;
  cycle_ = Cycle{};
  CycleEvent e{Kind::other, c.pattern, 0, c.misses >= pollgiveup};
  if (c.probe && c.pattern == writeone) {
    e.kind = Kind::probe;
    e.result = c.report;
  } else if (c.pattern == speedcmd) {
    e.kind = Kind::toggle;
    e.result = c.report;
  } else if (c.pattern == writeone || c.pattern == writezero || c.pattern == resetslot) {
    e.kind = Kind::slot;
    e.result = c.result;
  }
  event(e);
}

// Cycle level: mode switches, speed changes, resets and the bits between them.

void TraceDecoder::event(const CycleEvent& e) {
  switch (e.kind) {
    case Kind::toggle:
      endreset();
      endtransaction();
      ++totals_.toggles;
      toggles_.push_back(e.result);
      return;
    case Kind::probe:
      ++totals_.probes;
      endreset();
      endtransaction();
      endtoggles(toggles_.size());
      endattempts(true, e.result);
      if (e.unanswered) emit("speed probe: the adapter did not answer");
      return;
    case Kind::other:
      ++totals_.othercycles;
      flush();
      emit("cycle with the unknown pattern " + hex(e.pattern) + "h");
      return;
    case Kind::slot:
      ++totals_.slotcycles;
      slot(e);
      return;
  }
}

void TraceDecoder::slot(const CycleEvent& e) {
  if (checking_) {
    checking_ = false;
    attempts_.push_back(e.unanswered || e.pattern != writeone ? Check::unanswered
                        : e.result == 1                       ? Check::passed
                                                              : Check::readzero);
    if (e.pattern == writeone) return;
  }
  if (!toggles_.empty()) {
    // Four toggles, then a single reset cycle and a write-1 cycle: a mode switch and its check.
    if (toggles_.size() >= 4 && e.pattern == resetslot) {
      if (toggles_.size() > 4) {
        endattempts(false, 0);
        endtoggles(toggles_.size() - 4);
      }
      toggles_.clear();
      checking_ = true;
      return;
    }
    endattempts(false, 0);
    endtoggles(toggles_.size());
  }
  endattempts(false, 0);
  // Only here: a mode switch's check is meant to go unanswered when it closes the adapter.
  if (e.unanswered) ++totals_.unanswered;

  if (e.pattern == resetslot) {
    endtransaction();
    if (!pendingreset_) {
      pendingreset_ = true;
      firstreset_ = e;
      return;
    }
    pendingreset_ = false;
    ++totals_.resets;
    std::string text = e.result == 0 ? "reset: presence" : "reset: no presence";
    if (e.unanswered || firstreset_.unanswered) text += " (the adapter did not answer)";
    emit(text);
    transaction_ = Transaction{};
    transaction_.open = true;
    transaction_.afterreset = true;
    return;
  }
  endreset();
  bit(e.pattern == writeone ? 1 : 0, e.result, e.unanswered);
}

void TraceDecoder::endreset() {
  if (!pendingreset_) return;
  pendingreset_ = false;
  emit(firstreset_.result == 0 ? "reset cycle: presence" : "reset cycle: no presence");
  transaction_ = Transaction{};
  transaction_.open = true;
  transaction_.afterreset = true;
}

void TraceDecoder::endtoggles(std::size_t count) {
  if (count == 0) return;
  std::string text = count == 1 ? "speed toggle: " : "speed toggles: ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    text += speedname(toggles_[i]);
  }
  emit(text);
  toggles_.erase(toggles_.begin(), toggles_.begin() + static_cast<std::ptrdiff_t>(count));
}

// A run of mode switches is a close while the adapter answered before it, up to the first
// switch that silenced it, and an open when the speed probe follows, up to the first
// switch that made it answer: keyclose and keyopen each stop there, after three at most.
void TraceDecoder::endattempts(bool probed, std::uint8_t report) {
  if (checking_) {
    checking_ = false;
    attempts_.push_back(Check::unanswered);
  }
  const std::string probetext = std::string("speed probe: ") + speedname(report);
  if (attempts_.empty()) {
    if (probed) emit(probetext);
    return;
  }
  AdapterState& prior = states_[portindex(base_) < 0 ? 0 : portindex(base_)];
  const std::size_t size = attempts_.size();
  std::size_t closing = size;
  if (probed) {
    closing = 0;
    if (prior == AdapterState::answering) {
      std::size_t firstfail = 0;
      while (firstfail < size && attempts_[firstfail] == Check::passed) ++firstfail;
      closing = std::min<std::size_t>({firstfail < size ? firstfail + 1 : size, 3, size});
      if (closing == size) closing = 0;
    } else if (size > 3) {
      closing = size - 3;
    }
  }
  auto outcome = [&](Check last, std::size_t count) {
    if (last == Check::passed) return "answers time slots after " + attempts(count);
    // The adapter made the slot, but something holds the bus low.
    if (last == Check::readzero) return "its check slot reads 0 after " + attempts(count);
    return std::string(prior == AdapterState::answering ? "stops answering after " : "no answer after ") +
           attempts(count);
  };
  if (closing > 0) {
    const Check last = attempts_[closing - 1];
    emit(last == Check::passed ? "adapter close: still answers time slots after " + attempts(closing)
                               : "adapter close: " + outcome(last, closing));
    prior = last == Check::passed ? AdapterState::answering : AdapterState::silent;
  }
  if (closing < size) {
    std::string text = "adapter open: " + outcome(attempts_[size - 1], size - closing);
    if (probed) text += "; " + probetext;
    emit(text);
  }
  prior = attempts_[size - 1] == Check::passed ? AdapterState::answering : AdapterState::silent;
  attempts_.clear();
}

// Bit level: the ROM command after a reset, the ROM data it carries, then bytes.

void TraceDecoder::bit(std::uint8_t written, std::uint8_t read, bool unanswered) {
  Transaction& t = transaction_;
  if (!t.open) {
    t = Transaction{};
    t.open = true;
    t.stage = Stage::content;
  }
  if (unanswered) ++t.unanswered;
  switch (t.stage) {
    case Stage::search:
      if (t.step == 0) {
        t.x = read;
        t.step = 1;
        return;
      }
      if (t.step == 1) {
        t.y = read;
        t.step = 2;
        if (t.x && t.y) {
          emit("  F0h search: no device takes part at bit " + std::to_string(t.position + 1) + ", ROM so far " +
               romhex(t.rom));
          // The search writes its 0 direction once more; a selection stops at once.
          t.stage = Stage::none;
          t.bits = -1;
        }
        return;
      }
      if (!t.x && !t.y) t.discrepancies.push_back(t.position + 1);
      if (written) t.rom[t.position / 8] = static_cast<std::uint8_t>(t.rom[t.position / 8] | (1u << (t.position % 8)));
      t.step = 0;
      if (++t.position == 64) {
        std::string text = "  F0h search: " + romhex(t.rom);
        const std::size_t count = t.discrepancies.size();
        if (count > 0) {
          text += count == 1 ? " (discrepancy at bit" : " (discrepancies at bits";
          // A bus that reads 0 everywhere branches at every bit: the first few say enough.
          for (std::size_t i = 0; i < count && i < 8; ++i)
            text += (i == 0 ? " " : ", ") + std::to_string(t.discrepancies[i]);
          if (count > 8) text += " and " + std::to_string(count - 8) + " more";
          text += ")";
        }
        emit(text);
        t.stage = Stage::content;
      }
      return;
    case Stage::romdata: {
      const std::uint8_t value = t.romcommand == 0x55 ? written : read;
      if (value) t.rom[t.position / 8] = static_cast<std::uint8_t>(t.rom[t.position / 8] | (1u << (t.position % 8)));
      if (++t.position % 8 == 0) ++totals_.bytes;
      if (t.position == 64) {
        emit("  " + hex(t.romcommand) + "h " + romcommandname(t.romcommand) + ": " + romhex(t.rom));
        t.stage = Stage::content;
      }
      return;
    }
    case Stage::none:
      ++t.bits;
      return;
    case Stage::romcommand:
    case Stage::content:
      break;
  }
  if (written) t.written = static_cast<std::uint8_t>(t.written | (1u << t.bits));
  if (read) t.read = static_cast<std::uint8_t>(t.read | (1u << t.bits));
  if (++t.bits < 8) return;
  const std::uint8_t w = t.written;
  const std::uint8_t r = t.read;
  t.bits = 0;
  t.written = t.read = 0;
  ++totals_.bytes;
  if (t.stage == Stage::romcommand) {
    t.romcommand = w;
    romcommanddone();
  } else {
    contentbyte(w, r);
  }
}

void TraceDecoder::romcommanddone() {
  Transaction& t = transaction_;
  switch (t.romcommand) {
    case 0xF0:
      t.stage = Stage::search;
      t.named = true;
      return;
    case 0x55:
    case 0x33:
      t.stage = Stage::romdata;
      t.named = true;
      return;
    default: {
      const std::string name = romcommandname(t.romcommand);
      emit("  " + hex(t.romcommand) + "h " + (name.empty() ? "unknown ROM command" : name));
      t.stage = Stage::content;
      t.named = !name.empty();
      return;
    }
  }
}

void TraceDecoder::contentbyte(std::uint8_t written, std::uint8_t read) {
  Transaction& t = transaction_;
  const bool named = t.afterreset && t.named;
  if (t.index == 0) {
    t.command = written;
    const std::string name = named ? devicecommandname(written) : "";
    if (!named) {
      t.text = "    bytes:";
    } else {
      t.text = "    " + hex(written) + "h" + (name.empty() ? "" : " " + name) + ":";
    }
  }
  const bool hidden = named && secret(t.command, t.index);
  // The master reads by sending FFh, which is also a byte it may write; a known command
  // says which it is.
  char direction = named ? directionof(t.command, t.index) : 0;
  if (direction == 0 || written != 0xFF) direction = written == 0xFF ? '<' : '>';
  std::string item = hidden ? "**" : hex(direction == '<' ? read : written);
  if (direction == '>' && read != written && !hidden) item += "(bus " + hex(read) + ")";
  const int header = named ? headersize(t.command) : 0;
  if (t.online == bytesperline || (header > 0 && t.index == header)) {
    emit(t.text);
    t.text = "     ";
    t.online = 0;
    t.direction = 0;
  }
  if (direction != t.direction) {
    t.text += ' ';
    t.text += direction;
    t.direction = direction;
  }
  t.text += ' ';
  t.text += item;
  ++t.online;
  ++t.index;
}

void TraceDecoder::endtransaction() {
  Transaction& t = transaction_;
  if (!t.open) return;
  switch (t.stage) {
    case Stage::romcommand:
      if (t.bits > 0) emit("  " + std::to_string(t.bits) + " slots, not a whole ROM command");
      break;
    case Stage::search:
      emit("  F0h search: cut short at bit " + std::to_string(t.position + 1) + ", ROM so far " + romhex(t.rom));
      break;
    case Stage::romdata:
      emit("  " + hex(t.romcommand) + "h " + romcommandname(t.romcommand) + ": cut short after " +
           std::to_string(t.position) + " of 64 bits");
      break;
    case Stage::content:
      if (t.bits > 0 && t.text.empty()) {
        emit("    " + std::to_string(t.bits) + (t.bits == 1 ? " slot" : " slots") + ", not a whole byte");
        break;
      }
      if (t.bits > 0) t.text += " (+" + std::to_string(t.bits) + (t.bits == 1 ? " slot)" : " slots)");
      if (!t.text.empty()) emit(t.text);
      break;
    case Stage::none:
      if (t.bits > 0) emit("    " + std::to_string(t.bits) + " slots more");
      break;
  }
  if (t.unanswered > 0)
    emit("    the adapter did not answer in " + std::to_string(t.unanswered) +
         (t.unanswered == 1 ? " slot" : " slots"));
  t = Transaction{};
}

void TraceDecoder::flush() {
  endreset();
  endtransaction();
  endattempts(false, 0);
  endtoggles(toggles_.size());
}

// Repeats.

void RepeatFilter::write(const std::string& text) {
  out_(text);
  recent_.push_back(text);
  if (recent_.size() > 8) recent_.erase(recent_.begin());
}

void RepeatFilter::line(const std::string& text) {
  if (!block_.empty()) {
    if (text == block_[at_]) {
      if (++at_ == block_.size()) {
        at_ = 0;
        ++repeats_;
      }
      return;
    }
    flush();
  }
  write(text);
  for (std::size_t size = 1; size <= 4 && 2 * size <= recent_.size(); ++size) {
    const auto end = recent_.end();
    if (std::equal(end - static_cast<std::ptrdiff_t>(size), end, end - static_cast<std::ptrdiff_t>(2 * size))) {
      block_.assign(end - static_cast<std::ptrdiff_t>(size), end);
      at_ = 0;
      repeats_ = 0;
      return;
    }
  }
}

void RepeatFilter::flush() {
  if (block_.empty()) return;
  const std::vector<std::string> block = std::move(block_);
  block_.clear();
  if (repeats_ > 0) {
    const std::string what = block.size() == 1 ? "the line above" : "the " + std::to_string(block.size()) + " lines above";
    write("(" + what + ", " + std::to_string(repeats_) + (repeats_ == 1 ? " time more)" : " times more)"));
  }
  for (std::size_t i = 0; i < at_; ++i) write(block[i]);
  at_ = 0;
  repeats_ = 0;
}

// The platform.

Tracer::Tracer(buslink::Platform& backend, std::FILE* out, const std::string& title)
    : backend_(&backend),
      out_(out),
      repeats_([this](const std::string& text) { write(text); }),
      decoder_([this](const std::string& text) { repeats_.line(text); }) {
  write("bus trace of " + title);
}

std::unique_ptr<Tracer> Tracer::open(const std::string& path, std::unique_ptr<buslink::Platform> backend,
                                     const std::string& title, std::string& error) {
  // The trace holds what the buttons hold, secure data included: private, as the bus file is.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "w");
  if (file == nullptr) {
    error = "ZEB_TRACE=" + path + ": cannot open the trace file: " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  auto tracer = std::make_unique<Tracer>(*backend, file, title);
  tracer->owned_ = std::move(backend);
  tracer->ownsout_ = true;
  tracer->path_ = path;
  return tracer;
}

Tracer::~Tracer() {
  finish();
  if (ownsout_) {
    if (std::fclose(out_) != 0 && !path_.empty())
      std::fprintf(stderr, "zebkit: trace file %s: %s\n", path_.c_str(), std::strerror(errno));
  }
}

void Tracer::write(const std::string& text) {
  // Line by line, so the file is whole up to the last line however the program ends.
  std::fputs(text.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

std::uint8_t Tracer::in(std::uint16_t address) {
  const std::uint8_t value = backend_->in(address);
  decoder_.in(address, value);
  return value;
}

void Tracer::out(std::uint16_t address, std::uint8_t value) {
  backend_->out(address, value);
  decoder_.out(address, value);
}

void Tracer::maskinterrupts() {
  decoder_.maskinterrupts();
  backend_->maskinterrupts();
}

void Tracer::finish() {
  if (finished_) return;
  finished_ = true;
  decoder_.flush();
  repeats_.flush();
  const TraceTotals& t = decoder_.totals();
  char text[256];
  std::snprintf(text, sizeof text,
                "totals: %" PRIu64 " slot cycles, %" PRIu64 " resets, %" PRIu64 " bytes, %" PRIu64
                " speed toggles, %" PRIu64 " slot cycles without an answer",
                t.slotcycles, t.resets, t.bytes, t.toggles, t.unanswered);
  write(text);
  // Bus time and the adapter's own counts exist only in the simulated bus.
  if (const auto* machine = dynamic_cast<const sim::Machine*>(backend_)) {
    std::snprintf(text, sizeof text,
                  "simulated bus: %.3f ms of bus time, %" PRIu64 " slot cycles made by the adapters, %" PRIu64
                  " timing faults",
                  static_cast<double>(machine->now()) / 1e6, machine->slotcycles(), machine->timingfaults());
    write(text);
  }
}

}  // namespace platform
