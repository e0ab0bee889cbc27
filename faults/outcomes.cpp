// SPDX-License-Identifier: MIT
#include "outcomes.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <regex>
#include <string_view>

#include "zebkit/buslink/types.h"

namespace faults {

namespace {

// A table address as the programs print it: "378" (busprobe, %2.2X), "0378" (the
// others, %4.4X).
std::string printedaddress(int port, int digits) {
  char text[8];
  // `digits` is both the width and the precision, a minimum filled with zeros and not a cut: 378h
  // gives "378" for 2 and "0378" for 4. `port` counts from 1, the table from 0.
  std::snprintf(text, sizeof text, "%*.*X", digits, digits, static_cast<unsigned>(buslink::porttable[port - 1]));
  return text;
}

// The value of one digit, or -1, by which takebyte turns down other characters: 'B' gives 11, 'b'
// gives -1.
int hexdigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // the programs print upper case only
}

// A reading position in a program's output.
class Cursor {
 public:
  // Keeps a reference, not a copy: the text must outlive the cursor and stay unchanged while it is
  // read.
  explicit Cursor(const std::string& text) : text_(text) {}

  bool done() const { return pos_ == text_.size(); }
  std::string_view rest() const { return std::string_view(text_).substr(pos_); }
  // substr stops at the end of the text, so a rest shorter than the literal compares unequal.
  bool peek(std::string_view literal) const { return rest().substr(0, literal.size()) == literal; }
  // Moves past the literal if it comes next and otherwise stays put, so the readers can try one
  // message after another.
  bool take(std::string_view literal) {
    if (!peek(literal)) return false;
    pos_ += literal.size();
    return true;
  }
  // Two digits: "A5" gives 10 * 16 + 5 = 165. The length check keeps both indexes inside the text,
  // and the position moves only on success.
  bool takebyte(std::uint8_t& byte) {
    if (rest().size() < 2) return false;
    const int high = hexdigit(text_[pos_]), low = hexdigit(text_[pos_ + 1]);
    if (high < 0 || low < 0) return false;
    byte = static_cast<std::uint8_t>(high * 16 + low);
    pos_ += 2;
    return true;
  }
  // 8 bytes printed with "%2.2X ".
  bool takerom(Rom& rom) {
    // The space after the eighth byte is required too. On a mismatch the bytes before it stay
    // consumed, so the caller has to give up rather than try another reading; where() then points
    // inside the ROM.
    for (std::uint8_t& byte : rom) {
      if (!takebyte(byte) || !take(" ")) return false;
    }
    return true;
  }
  bool skip(std::size_t count) {
    if (rest().size() < count) return false;
    pos_ += count;
    return true;
  }
  // A local-time text as the clock tool prints it, as seconds since 1970 (the runs are in UTC).
  bool taketime(std::int64_t& seconds) {
    // Fixes the columns, where strptime would accept other spacing, and takes the line end as
    // well: "Thu Dec 31 00:00:00 2026\n" is 25 bytes, within the 32 looked at. The year may begin
    // with spaces.
    static const std::regex layout(R"(^[A-Z][a-z]{2} [A-Z][a-z]{2} \d{2} \d{2}:\d{2}:\d{2} [ \d]{3}\d\n)");
    const std::string head(rest().substr(0, 32));
    std::smatch match;
    if (!std::regex_search(head, match, layout)) return false;
    std::tm fields{};
    // The layout lets through names and numbers that are no date, such as a month "Abc" or an hour
    // 99; strptime refuses those.
    if (strptime(match.str().c_str(), "%a %b %d %H:%M:%S %Y", &fields) == nullptr) return false;
    // timegm takes the fields as UTC, whatever time zone the test process has.
    seconds = timegm(&fields);
    pos_ += static_cast<std::size_t>(match.length());
    return true;
  }
  std::string where() const {
    // At most 80 bytes, with control bytes other than line ends shown as '?', so that raw dump
    // bytes do not garble the error text.
    std::string shown(rest().substr(0, 80));
    for (char& c : shown) {
      if (static_cast<unsigned char>(c) < 0x20 && c != '\n') c = '?';
    }
    return "at byte " + std::to_string(pos_) + " of the output, before: \"" + shown + "\"";
  }

 private:
  const std::string& text_;
  // Never more than the size of the text, since take, takebyte, skip and taketime check what is
  // left before they move; substr in rest() would throw beyond it.
  std::size_t pos_ = 0;
};

// A console tool's output as items: its two port messages and its button dialogues.
enum class Item { noadapter, nobutton, dialogue };

// Ports 1, 2, 3 in turn each print the adapter message with their address, the message of no
// button of the family, or one dialogue or more; a run that failed stops inside a dialogue.
bool portsfit(const std::vector<Item>& items, const std::vector<int>& addresses, bool failed, std::size_t i = 0,
              int port = 1) {
  // Port 4 means that ports 1 to 3 have had their turn. After a failure the items may end at an
  // earlier port, but there must be one.
  if (i == items.size()) return port == 4 || (failed && i > 0);
  if (port == 4) return false;
  switch (items[i]) {
    case Item::noadapter:
      // The address ties this message to one port; the message of no button carries none and fits
      // whichever port is due.
      return addresses[i] == port && portsfit(items, addresses, failed, i + 1, port + 1);
    case Item::nobutton:
      return portsfit(items, addresses, failed, i + 1, port + 1);
    case Item::dialogue:
      // A dialogue does not name its port, so the ways to split a row of them are tried, shortest
      // first. Take two dialogues, then the adapter messages of ports 2 and 3: one dialogue for
      // port 1 gives the second to port 2, and the message of port 2 then meets port 3 and fails;
      // both for port 1 fits.
      for (std::size_t j = i; j < items.size() && items[j] == Item::dialogue; ++j) {
        if (portsfit(items, addresses, failed, j + 1, port + 1)) return true;
      }
      return false;
  }
  return false;
}

// The help text: each line after a line end and 15 spaces.
std::string helptext(std::initializer_list<std::string_view> lines, std::size_t blankbefore) {
  std::string text;
  std::size_t n = 0;
  for (const std::string_view line : lines) {
    // Lines count from 1 here, so a `blankbefore` of 0 matches none and gives no blank line.
    text += ++n == blankbefore ? "\n\n" : "\n";
    text += std::string(15, ' ');
    text += line;
  }
  return text + "\n\n";
}

// Status 1 only right after a failure message, and 0 after a run that went through.
std::string statuserror(int status, bool failed, bool driverless) {
  // After the driver message 0 and 1 both pass and `failed` plays no part. An empty result means
  // that the status fits.
  if (driverless) return status == 0 || status == 1 ? "" : "status " + std::to_string(status) + " after the driver message";
  if (failed && status != 1) return "status " + std::to_string(status) + " after a failure message";
  if (!failed && status != 0) return "status " + std::to_string(status) + " after a run that went through";
  return {};
}

// Items of a console tool, read with `dialogue`, which returns false on output that does not
// fit and sets `failed` when the dialogue ended with a failure message.
struct Items {
  std::vector<Item> items;
  // Runs parallel to `items`: the port for a noadapter item, 0 for the others, whose entry
  // portsfit does not look at.
  std::vector<int> addresses;
  bool failed = false;
};

// Sorts the output into items until it ends, then checks their order. Returns an empty text when
// it fits; the facts shown are stored by `dialogue` itself.
std::string readitems(Cursor& c, Items& r, std::string_view noadapter, std::string_view nobutton,
                      std::string_view dialoguestart, const std::function<bool(bool&)>& dialogue) {
  while (!c.done()) {
    // Tested before anything else is taken, so a dialogue that failed has to be the last output.
    if (r.failed) return "output after a failure message " + c.where();
    if (c.take(noadapter)) {
      int port = 0;
      // The address must be one of the table's three in four digits with its line end; otherwise
      // `port` stays 0 and the message is refused.
      for (int p = 0; p < 3; ++p) {
        if (c.take(printedaddress(p + 1, 4) + "\n")) port = p + 1;
      }
      if (port == 0) return "no port address " + c.where();
      r.items.push_back(Item::noadapter);
      r.addresses.push_back(port);
    } else if (c.take(nobutton)) {
      r.items.push_back(Item::nobutton);
      r.addresses.push_back(0);
    } else if (c.peek(dialoguestart)) {
      // The start was only peeked at, because the dialogue takes it again itself. It reports a
      // failure message through the reference to r.failed and still returns true, as such output
      // fits.
      if (!dialogue(r.failed)) return "a dialogue that does not fit " + c.where();
      r.items.push_back(Item::dialogue);
      r.addresses.push_back(0);
    } else {
      return "unexpected output " + c.where();
    }
  }
  // Judged only at the end of the output, since how a row of dialogues splits over the ports
  // depends on what follows it.
  if (!portsfit(r.items, r.addresses, r.failed)) return "the messages do not make ports 1, 2 and 3 in turn";
  return {};
}

bool isclockfamily(std::uint8_t family) { return family == 0x04 || family == 0x84; }
bool issubkeyfamily(std::uint8_t family) { return family == 0x02 || family == 0x82; }

}  // namespace

std::string romtext(const Rom& rom) {
  std::string text;
  // Two digits, a space and the terminating zero just fill the four bytes.
  char cell[4];
  for (const std::uint8_t byte : rom) {
    std::snprintf(cell, sizeof cell, "%2.2X ", byte);
    text += cell;
  }
  // Drops the space after the eighth byte, which leaves 23 characters.
  text.pop_back();
  return text;
}

// Leaves low bytes out and goes on, so a zero does not end the field: 61h 00h 62h gives "ab".
// Bytes above 7Fh stay in.
std::string visible(const std::uint8_t* bytes, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] > 0x1F) text += static_cast<char>(bytes[i]);
  }
  return text;
}

// Follows the output port by port and pass by pass, and checks the printed counts against the ROM
// lines it read. On an error the buttons completed so far are returned along with it.
ProbeOutcome readprobe(const std::string& out, int status, int passes) {
  ProbeOutcome r;
  Cursor c(out);
  auto fail = [&](const std::string& what) {
    r.error = what + " " + c.where();
    return r;
  };
  unsigned long total = 0;
  // After the driver message no port is read, so the total that must follow is 0.
  if (!c.take("ZEB device driver not installed.\n")) {
    for (int port = 1; port <= 3; ++port) {
      const std::string address = printedaddress(port, 2);
      // A pass that finds nothing ends its port through the break, so fewer than `passes` may be
      // printed.
      for (int pass = 0; pass < passes; ++pass) {
        if (c.take("<first returned FALSE>\n")) {
          if (!c.take("\nNo buttons found on port address " + address + "\n")) return fail("no no-button line");
          break;
        }
        if (!c.take("<first returned TRUE>\n")) return fail("no search result of port " + address);
        unsigned count = 0;
        for (bool more = true; more;) {
          ProbedButton button;
          button.port = port;
          if (!c.take("\nRom Data: ") || !c.takerom(button.rom)) return fail("no ROM data line");
          ++count;
          ++total;
          const std::uint8_t family = button.rom[0];
          // The dump may be absent, but its heading commits the output to 64 raw bytes. They can
          // hold line ends, so they are counted and not searched for an end.
          if (issubkeyfamily(family) && c.take("\nScratchpad data:\n") && !c.skip(64)) {
            return fail("a scratchpad dump short of 64 bytes");
          }
          // A family 0Ch button prints either this message, which leaves `pagesread` empty, or the
          // whole fill.
          if (family == 0x0C && !c.take("Unable to switch to overdrive mode\n")) {
            if (!c.take("\nWriting memory contents\n") || !c.take("Reading memory contents\n"))
              return fail("no page fill");
            for (int index = 0; index < 254; ++index) {
              Page page{};
              for (std::uint8_t& byte : page) {
                // A page with fewer than 32 bytes fails here, one with more at the line end below.
                if (!c.take("<") || !c.takebyte(byte) || !c.take(">")) return fail("a page line that does not fit");
              }
              if (!c.take("\n")) return fail("a page line longer than 32 bytes");
              button.pagesread.push_back(page);
            }
          }
          if (!c.take("\n")) return fail("no line end after the button");
          // Stored only once its print is complete, though counted at its ROM line.
          r.buttons.push_back(std::move(button));
          if (c.take("<next returned FALSE>\n")) {
            more = false;
          } else if (!c.take("<next returned TRUE>\n")) {
            return fail("no search result after the button");
          }
        }
        // The count of a pass is 8 bits wide.
        if (!c.take("\nFound " + std::to_string(count % 256) + " button(s) on port address " + address + "\n"))
          return fail("no button count of " + std::to_string(count % 256) + " for the pass");
      }
    }
  }
  // A printed total that merely begins with the right digits is caught by done(): with 1 expected
  // and "12" printed, the "2" is left over.
  if (!c.take("Number of total buttons found = " + std::to_string(total)))
    return fail("no total of " + std::to_string(total));
  if (!c.done()) return fail("output after the total");
  if (status != 0) r.error = "status " + std::to_string(status);
  return r;
}

ClockOutcome readclockset(const std::string& out, int status) {
  ClockOutcome r;
  Cursor c(out);
  const std::string help = helptext({"Clockset - sets the KT6208's clock to the",
                                     "system time. After setting the clock it reads",
                                     "the clock and displays the results as a",
                                     "confirmation. Next it asks for data to write",
                                     "into the first (of sixteen) RAM page. After",
                                     "writing this data it reads the first RAM page",
                                     "and displays the results as a confirmation",
                                     "Note that this simple program only uses scanf",
                                     "for input. Don't use spaces"},
                                    8);
  if (!c.take(help)) {
    r.error = "no help text " + c.where();
    return r;
  }
  if (c.take("ZEB device driver not installed.\n")) {
    // The driver message must be the last output.
    r.error = c.done() ? statuserror(status, true, true) : "output after the driver message";
    return r;
  }
  const std::string noadapter = "Unable to find KT8030 on port address ";
  const std::string nobutton = "Unable to find any KT6208/KT6241s in KT8030\n";
  const std::string start = "\nKT6208 Rom Data: ";
  auto dialogue = [&](bool& failed) {
    ClockDialogue d;
    if (!c.take(start) || !c.takerom(d.rom) || !isclockfamily(d.rom[0])) return false;
    if (!c.take("\nSetting KT6208's clock to system time : ") || !c.taketime(d.settime)) return false;
    // Stored before the outcome is known, so a dialogue that failed still shows the time it set,
    // with `readtime` empty. The reference below stays good because nothing more is added during
    // this call.
    r.dialogues.push_back(d);
    ClockDialogue& shown = r.dialogues.back();
    if (c.take("Unable to set time in KT6208\n") || c.take("Unable to read back time from KT6208\n")) {
      failed = true;
      return true;
    }
    std::int64_t readtime = 0;
    if (!c.take("Time read from KT6208 : ") || !c.taketime(readtime) || !c.take("\n")) return false;
    shown.readtime = readtime;
    if (!c.take("New string for first RAM page (<= 32 bytes) :")) return false;
    // The word typed is not part of the output, so the result or the failure message follows the
    // prompt directly.
    shown.prompted = true;
    if (c.take("Unable to write KT6208's RAM\n")) {
      failed = true;
      return true;
    }
    if (!c.take("Reading back data in first RAM page         :")) return false;
    // Up to 32 bytes, none of them zero, then a line end; the bytes may hold line ends of
    // their own, so the end is the first one that what follows can come after.
    const std::string_view rest = c.rest();
    // k is the length tried, so 32 bytes still fit. With "wo\nrd\n" before an adapter message, the
    // line end at k = 2 is followed by "rd" and passed over; the one at k = 5 is followed by the
    // message, and "wo\nrd" is kept.
    for (std::size_t k = 0; k <= 32 && k < rest.size(); ++k) {
      if (rest[k] == '\0') return false;
      if (rest[k] != '\n') continue;
      const std::string_view after = rest.substr(k + 1);
      if (after.empty() || after.substr(0, start.size()) == start ||
          after.substr(0, noadapter.size()) == noadapter || after.substr(0, nobutton.size()) == nobutton) {
        shown.readback = std::string(rest.substr(0, k));
        return c.skip(k + 1);
      }
    }
    return false;
  };
  Items items;
  r.error = readitems(c, items, noadapter, nobutton, start, dialogue);
  // The status is judged only when the text fits, so the first error is not overwritten.
  if (r.error.empty()) r.error = statuserror(status, items.failed, false);
  return r;
}

VaultOutcome readvaultset(const std::string& out, int status) {
  VaultOutcome r;
  Cursor c(out);
  const std::string help = helptext({"Vaultset - reprograms subkey #0 ID, password",
                                     "and writes new secure data in the subkey. After",
                                     "the reprogramming it reads back the ID and",
                                     "secure data using the user supplied password",
                                     "and displays the results. Note that this simple",
                                     "program only uses scanf for input. Don't use", "spaces"},
                                    0);
  if (!c.take(help)) {
    r.error = "no help text " + c.where();
    return r;
  }
  if (c.take("ZEB device driver not installed.\n")) {
    r.error = c.done() ? statuserror(status, true, true) : "output after the driver message";
    return r;
  }
  const std::string start = "\nKT5102/KT5137 Rom Data: ";
  // Takes up to `most` bytes above 1Fh and cannot fail: a field that is too long or holds a
  // control byte leaves its remainder, on which the caller's next take fails. The cast keeps bytes
  // above 7Fh from counting as negative where char is signed.
  auto field = [&](std::size_t most, std::string& into) {
    const std::string_view rest = c.rest();
    std::size_t k = 0;
    while (k < rest.size() && k < most && static_cast<unsigned char>(rest[k]) > 0x1F) ++k;
    into = std::string(rest.substr(0, k));
    c.skip(k);
  };
  auto dialogue = [&](bool& failed) {
    VaultDialogue d;
    if (!c.take(start) || !c.takerom(d.rom) || !issubkeyfamily(d.rom[0])) return false;
    if (!c.take("\n\nEnter a new id field (<= 8 bytes) :") || !c.take("Enter new password (<= 8 bytes)   :") ||
        !c.take("Enter secure data (<= 48 bytes)   :"))
      return false;
    // Kept from here on, so a failure message leaves an entry whose `id` and `data` are empty
    // optionals, distinct from fields read back as empty texts.
    r.dialogues.push_back(d);
    if (c.take("Unable to set new password.\n") || c.take("Unable to write new secure data.\n") ||
        c.take("Unable to read back secure data.\n")) {
      failed = true;
      return true;
    }
    std::string id, data;
    if (!c.take("\n\nNew ID field    :")) return false;
    field(8, id);
    if (!c.take("\nNew secure data :")) return false;
    field(48, data);
    if (!c.take("\n")) return false;
    // Set together, once both fields and the closing line end have been read.
    r.dialogues.back().id = id;
    r.dialogues.back().data = data;
    return true;
  };
  Items items;
  r.error = readitems(c, items, "Unable to find KT8030B on port address ",
                      "Unable to find any KT5102-Compatible devices.\n", start, dialogue);
  if (r.error.empty()) r.error = statuserror(status, items.failed, false);
  return r;
}

}  // namespace faults
