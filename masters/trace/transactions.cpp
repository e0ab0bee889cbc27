// SPDX-License-Identifier: MIT
#include "trace/transactions.h"

#include "text.h"
#include "vocabulary/rom.h"

namespace trace {

namespace {

constexpr int bytesperline = 32;

void setbit(buslink::RomData& rom, int position) {
  rom[position / 8] = static_cast<std::uint8_t>(rom[position / 8] | (1u << (position % 8)));
}

std::string slots(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " slot" : " slots"); }

}  // namespace

void TransactionDecoder::start() {
  t_ = Transaction{};
  t_.open = true;
  t_.afterreset = true;
}

void TransactionDecoder::bit(std::uint8_t written, std::uint8_t read, bool unanswered) {
  if (!t_.open) {
    t_ = Transaction{};
    t_.open = true;
    t_.stage = Stage::content;
  }
  if (unanswered) ++t_.unanswered;
  switch (t_.stage) {
    case Stage::search:
      searchbit(written, read);
      return;
    case Stage::romdata:
      rombit(written, read);
      return;
    case Stage::none:
      ++t_.bits;
      return;
    case Stage::romcommand:
    case Stage::content:
      break;
  }
  if (written) t_.written = static_cast<std::uint8_t>(t_.written | (1u << t_.bits));
  if (read) t_.read = static_cast<std::uint8_t>(t_.read | (1u << t_.bits));
  if (++t_.bits < 8) return;
  const std::uint8_t w = t_.written;
  const std::uint8_t r = t_.read;
  t_.bits = 0;
  t_.written = t_.read = 0;
  ++totals_.bytes;
  if (t_.stage == Stage::romcommand) {
    romcommanddone(w);
  } else {
    contentbyte(w, r);
  }
}

void TransactionDecoder::searchbit(std::uint8_t written, std::uint8_t read) {
  Transaction& t = t_;
  if (t.step == 0) {
    t.x = read;
    t.step = 1;
    return;
  }
  if (t.step == 1) {
    t.y = read;
    t.step = 2;
    if (t.x && t.y) {
      emit("  " + hex(t.romcode) + "h " + t.rom->name + ": no device takes part at bit " +
           std::to_string(t.position + 1) + ", ROM so far " + vocabulary::romtext(t.romdata));
      // The search writes its 0 direction once more; a selection stops at once.
      t.stage = Stage::none;
      t.bits = -1;
    }
    return;
  }
  if (!t.x && !t.y) t.discrepancies.push_back(t.position + 1);
  if (written) setbit(t.romdata, t.position);
  t.step = 0;
  if (++t.position < 64) return;
  std::string text = "  " + hex(t.romcode) + "h " + t.rom->name + ": " + vocabulary::romtext(t.romdata);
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

void TransactionDecoder::rombit(std::uint8_t written, std::uint8_t read) {
  Transaction& t = t_;
  if ((t.rom->follows == RomFollows::romwritten ? written : read) != 0) setbit(t.romdata, t.position);
  if (++t.position % 8 == 0) ++totals_.bytes;
  if (t.position < 64) return;
  emit("  " + hex(t.romcode) + "h " + t.rom->name + ": " + vocabulary::romtext(t.romdata));
  t.stage = Stage::content;
}

void TransactionDecoder::romcommanddone(std::uint8_t code) {
  t_.romcode = code;
  t_.rom = romcommand(code);
  t_.stage = Stage::content;
  if (t_.rom == nullptr) {
    emit("  " + hex(code) + "h unknown ROM command");
    return;
  }
  switch (t_.rom->follows) {
    case RomFollows::search:
      t_.stage = Stage::search;
      return;
    case RomFollows::romwritten:
    case RomFollows::romread:
      t_.stage = Stage::romdata;
      return;
    case RomFollows::nothing:
      emit("  " + hex(code) + "h " + t_.rom->name);
      return;
  }
}

void TransactionDecoder::contentbyte(std::uint8_t written, std::uint8_t read) {
  Transaction& t = t_;
  // Only a known ROM command after a reset makes the first byte a device command.
  const bool named = t.afterreset && t.rom != nullptr;
  if (t.index == 0) {
    t.command = named ? devicecommand(written) : nullptr;
    if (!named) {
      t.text = "    bytes:";
    } else {
      t.text = "    " + hex(written) + "h" + (t.command == nullptr ? "" : std::string(" ") + t.command->name) + ":";
    }
  }
  const DeviceCommand* command = t.command;
  const bool hidden = command != nullptr && command->secret(t.index);
  // The master reads by sending FFh, which is also a byte it may write; a known command
  // says which it is.
  char direction = written == 0xFF ? '<' : '>';
  if (command != nullptr && written == 0xFF) direction = command->direction(t.index);
  std::string item = hidden ? "**" : hex(direction == '<' ? read : written);
  if (direction == '>' && read != written && !hidden) item += "(bus " + hex(read) + ")";
  const int header = command != nullptr ? command->header : 0;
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

void TransactionDecoder::end() {
  Transaction& t = t_;
  if (!t.open) return;
  switch (t.stage) {
    case Stage::romcommand:
      if (t.bits > 0) emit("  " + slots(t.bits) + ", not a whole ROM command");
      break;
    case Stage::search:
      emit("  " + hex(t.romcode) + "h " + t.rom->name + ": cut short at bit " + std::to_string(t.position + 1) +
           ", ROM so far " + vocabulary::romtext(t.romdata));
      break;
    case Stage::romdata:
      emit("  " + hex(t.romcode) + "h " + t.rom->name + ": cut short after " + std::to_string(t.position) +
           " of 64 bits");
      break;
    case Stage::content:
      if (t.bits > 0 && t.text.empty()) {
        emit("    " + slots(t.bits) + ", not a whole byte");
        break;
      }
      if (t.bits > 0) t.text += " (+" + slots(t.bits) + ")";
      if (!t.text.empty()) emit(t.text);
      break;
    case Stage::none:
      if (t.bits > 0) emit("    " + slots(t.bits) + " more");
      break;
  }
  if (t.unanswered > 0) emit("    the adapter did not answer in " + slots(t.unanswered));
  t = Transaction{};
}

}  // namespace trace
