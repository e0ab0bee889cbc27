// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cctype>

#include "buttons/memory.h"
#include "state.h"

namespace zebkit {

namespace {

using namespace std::chrono;

// place() finds a row by the number of its bit and findbit() by its name; offset counts from the
// start of the register page, not from the start of memory.
struct BitPlace {
  Bit bit;
  const char* name;
  std::uint8_t offset;  // 200h or 201h
  std::uint8_t mask;
};

// Rows must stand in the numeric order of Bit, since place() uses the number as the index: two
// rows swapped would make bit() and setbit() touch the wrong bit with no error. Names stay in
// capitals because findbit() raises its input to capitals before comparing.
constexpr BitPlace bitplaces[] = {
    {Bit::xxx7, "XXX7", buttons::statusregister, 0x80},
    {Bit::xxx6, "XXX6", buttons::statusregister, 0x40},
    {Bit::cce, "CCE", buttons::statusregister, buttons::statuscce},
    {Bit::ete, "ETE", buttons::statusregister, buttons::statusete},
    {Bit::rte, "RTE", buttons::statusregister, buttons::statusrte},
    {Bit::ccf, "CCF", buttons::statusregister, buttons::statusccf},
    {Bit::etf, "ETF", buttons::statusregister, buttons::statusetf},
    {Bit::rtf, "RTF", buttons::statusregister, buttons::statusrtf},
    {Bit::dsl, "DSL", buttons::controlregister, buttons::controldsl},
    {Bit::stp, "STP", buttons::controlregister, buttons::controlstp},
    {Bit::man, "MAN", buttons::controlregister, buttons::controlman},
    {Bit::osc, "OSC", buttons::controlregister, buttons::controlosc},
    {Bit::ro, "RO", buttons::controlregister, buttons::controlro},
    {Bit::wpc, "WPC", buttons::controlregister, buttons::controlwpc},
    {Bit::wpe, "WPE", buttons::controlregister, buttons::controlwpe},
    {Bit::wpr, "WPR", buttons::controlregister, buttons::controlwpr},
};

// A Bit made by a cast from any number is refused, never read past the table.
const BitPlace& place(Bit bit) {
  // A negative value wraps to a huge size_t here, so the one comparison below covers both ends of
  // the range; -1 becomes the largest size_t and is refused.
  const auto index = static_cast<std::size_t>(static_cast<int>(bit));
  if (index >= std::size(bitplaces))
    throw Error(ErrorKind::badargument,
                "Bit " + std::to_string(static_cast<int>(bit)) + " is none of the sixteen register-page bits");
  return bitplaces[index];
}

// writeregisters() refuses to add any of these three without confirmation, and writeback() looks
// at them to explain a register that did not change.
constexpr std::uint8_t writeprotect = buttons::controlwpr | buttons::controlwpe | buttons::controlwpc;

// Low byte first: bytes 01h 02h 00h 00h give 0201h, or 513. Each byte is widened to unsigned
// before its shift, because a plain byte would become a signed int and 80h or more shifted by 24
// would run into the sign bit.
std::uint32_t word(const Page& page, int offset) {
  return static_cast<std::uint32_t>(page[offset]) | static_cast<std::uint32_t>(page[offset + 1]) << 8 |
         static_cast<std::uint32_t>(page[offset + 2]) << 16 | static_cast<std::uint32_t>(page[offset + 3]) << 24;
}

// The inverse of word(): 513 is stored as 01h 02h 00h 00h. The cast keeps the low eight bits of
// each shifted value.
void setword(Page& page, int offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) page[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Accepts 0 to 4294967295 and throws otherwise, so a count is never cut short without notice. For
// a clock that means 1970-01-01 00:00:00 to 2106-02-07 06:28:15 UTC; an earlier time has a
// negative count and is refused.
std::uint32_t fitcount(std::int64_t count, const char* what) {
  if (count < 0 || count > 0xFFFFFFFFLL)
    throw Error(ErrorKind::badargument,
                std::string(what) + " " + std::to_string(count) + " does not fit the button's 32-bit count");
  return static_cast<std::uint32_t>(count);
}

// A running count read back may have gone on by the time the copy took it.
constexpr std::uint32_t runslack = 10;

struct Field {
  const char* name;
  int offset;
  bool runs;  // clock or timer: runs on with the oscillator
};
// writeback() compares these one by one after the write. The two running fields may read a little
// higher than written; the counter and the alarms must match exactly.
constexpr Field fields[] = {
    {"real-time clock", buttons::clockregister, true},
    {"elapsed timer", buttons::timerregister, true},
    {"cycle counter", buttons::counterregister, false},
    {"real-time clock alarm", buttons::clockalarmregister, false},
    {"elapsed timer alarm", buttons::timeralarmregister, false},
    {"cycle counter alarm", buttons::counteralarmregister, false},
};

// STP counts only while MAN is set: with OSC on, MAN 0 and STP 1 still gives true, while MAN 1 and
// STP 1 gives false. With OSC off the answer is false whatever the other two say.
bool timerruns(const RegisterPage& page) {
  return page.bit(Bit::osc) && (!page.bit(Bit::man) || !page.bit(Bit::stp));
}

// Which write-protect bit guards a field, for the message.
const char* guard(int offset) {
  if (offset == buttons::clockregister || offset == buttons::clockalarmregister) return "WPR";
  if (offset == buttons::timerregister || offset == buttons::timeralarmregister) return "WPE";
  // Of the offsets in the fields table, only the cycle counter and its alarm get this far.
  return "WPC";
}

}  // namespace

// The view points at a string literal in the table, so it stays valid for the whole run. A value
// outside the table throws from place().
std::string_view bitname(Bit bit) { return place(bit).name; }

// Ignores case but needs the whole name: "osc" finds OSC, while "os" and an empty name give
// nullopt.
std::optional<Bit> findbit(std::string_view name) {
  std::string upper(name);
  // toupper is undefined for a negative value other than EOF, which a plain char above 7Fh can be,
  // hence the step through unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const BitPlace& candidate : bitplaces)
    if (upper == candidate.name) return candidate.bit;
  return std::nullopt;
}

// The count is unsigned seconds since 1970 UTC, so 80000000h reads as 2038-01-19 03:14:08 and not
// as a time before 1970.
sys_seconds RegisterPage::clock() const { return sys_seconds(seconds(word(bytes_, buttons::clockregister))); }
sys_seconds RegisterPage::clockalarm() const {
  return sys_seconds(seconds(word(bytes_, buttons::clockalarmregister)));
}
seconds RegisterPage::timer() const { return seconds(word(bytes_, buttons::timerregister)); }
seconds RegisterPage::timeralarm() const { return seconds(word(bytes_, buttons::timeralarmregister)); }
std::uint32_t RegisterPage::cycles() const { return word(bytes_, buttons::counterregister); }
std::uint32_t RegisterPage::cyclesalarm() const { return word(bytes_, buttons::counteralarmregister); }

bool RegisterPage::bit(Bit bit) const { return (bytes_[place(bit).offset] & place(bit).mask) != 0; }

// This and the other setters change only the copy in memory; the button sees nothing until the
// page is passed to writeregisters(). fitcount() throws before setword() runs, so a refused value
// leaves the page as it was.
void RegisterPage::setclock(sys_seconds time) {
  setword(bytes_, buttons::clockregister, fitcount(time.time_since_epoch().count(), "clock"));
}
void RegisterPage::setclockalarm(sys_seconds time) {
  setword(bytes_, buttons::clockalarmregister, fitcount(time.time_since_epoch().count(), "clock alarm"));
}
void RegisterPage::settimer(seconds elapsed) {
  setword(bytes_, buttons::timerregister, fitcount(elapsed.count(), "elapsed timer"));
}
void RegisterPage::settimeralarm(seconds elapsed) {
  setword(bytes_, buttons::timeralarmregister, fitcount(elapsed.count(), "elapsed timer alarm"));
}
// The parameter is already 32 bits wide, so these two need no fitcount().
void RegisterPage::setcycles(std::uint32_t count) { setword(bytes_, buttons::counterregister, count); }
void RegisterPage::setcyclesalarm(std::uint32_t count) { setword(bytes_, buttons::counteralarmregister, count); }

void RegisterPage::setbit(Bit bit, bool on) {
  const BitPlace& at = place(bit);
  // The register is tested along with the mask because the control bits fill a byte of their own
  // and reuse the same mask values.
  if (at.offset == buttons::statusregister && (at.mask & buttons::statusalarms) != 0)
    throw Error(ErrorKind::badargument, std::string(at.name) + " is an alarm flag: the button sets it, writes do not");
  if (on) bytes_[at.offset] |= at.mask;
  else bytes_[at.offset] &= static_cast<std::uint8_t>(~at.mask);
}

// The checks on family, session and adapter are made while button_ is built; if one throws, no
// ClockButton comes into being.
ClockButton::ClockButton(Session& session, const Rom& rom)
    : button_(session, rom, isclockfamily, "KT6208 or KT6241") {}

// Takes one of three routes: a request to the server when the session is served, readrange() for a
// memory page, or an Operation of its own for the register page. The page number is checked before
// the session is touched. Reading page 16 has a side effect, as it clears the alarm flags.
Page ClockButton::readpage(int page) {
  if (page < 0 || page > buttons::registerpage)
    throw Error(ErrorKind::badargument, "page " + std::to_string(page) + ": a KT6208 has pages 0 to 16");
  Page data{};
  button_.session->check();
  if (buslink::ServedBus* served = button_.session->serving("read")) {
    nlohmann::json request = detail::servedrequest(button_, "read");
    request["page"] = page;
    // The std::copy below has no bound of its own, so it relies on getting no more than the
    // data.size() bytes asked for here.
    const std::vector<std::uint8_t> bytes = detail::servedbytes(detail::runserved(*served, std::move(request)), "data", data.size());
    std::copy(bytes.begin(), bytes.end(), data.begin());
    return data;
  }
  const std::string what = "page " + std::to_string(page) + " read";
  // A memory page is a range of the memory; the register page is read at normal speed.
  if (page < buttons::registerpage) {
    // Page 3 starts at byte 3 * 32 = 96. Only this route updates overdrive_; the other two leave
    // it alone.
    overdrive_ = detail::readrange(button_, what, static_cast<std::size_t>(page) * buttons::pagesize, data, {});
    return data;
  }
  detail::Operation operation(button_, what);
  buttons::readpage(operation.select("read memory"), buttons::pageaddress(static_cast<std::uint8_t>(page)), data);
  operation.stillthere("the end of the read");
  return data;
}

// Use this rather than registers().clock() when the alarm flags matter, since it fetches just the
// four clock bytes.
sys_seconds ClockButton::readclock() {
  button_.session->check();
  if (buslink::ServedBus* served = button_.session->serving("readclock"))
    return sys_seconds(seconds(detail::runserved(*served, detail::servedrequest(button_, "readclock")).value("time", std::int64_t{0})));
  detail::Operation operation(button_, "clock read");
  buslink::Selected& button = operation.select("read memory");
  // From 203h on: the status byte before it is never read, so its alarm flags stay set.
  std::array<std::uint8_t, 4> clock{};
  // Memory commands take an absolute address, so the offset within the page is added to the page's
  // start: 16 * 32 + 3 = 515, or 203h.
  buttons::readmemory(button,
                      buttons::targetaddress(static_cast<std::uint16_t>(buttons::registerpage * buttons::pagesize +
                                                                        buttons::clockregister)),
                      clock);
  std::uint32_t count = 0;
  // The same low-byte-first order as word(), which wants a whole Page and so cannot take this
  // four-byte array.
  for (int i = 0; i < 4; ++i) count |= static_cast<std::uint32_t>(clock[i]) << (8 * i);
  operation.stillthere("the end of the read");
  return sys_seconds(seconds(count));
}

// Stops short of the register page, so that page can be changed only through the register calls
// and their write-protect check.
void ClockButton::writepage(int page, std::span<const std::uint8_t, 32> data) {
  if (page < 0 || page >= buttons::registerpage)
    throw Error(ErrorKind::badargument,
                "page " + std::to_string(page) + ": a KT6208's memory is pages 0 to 15 (16 is its register page)");
  Page wrote{};
  std::copy(data.begin(), data.end(), wrote.begin());
  button_.session->check();
  if (buslink::ServedBus* served = button_.session->serving("write")) {
    nlohmann::json request = detail::servedrequest(button_, "write");
    request["page"] = page;
    request["data"] = detail::servedhex(wrote);
    (void)detail::runserved(*served, std::move(request));
    return;
  }
  detail::Operation operation(button_, "page " + std::to_string(page) + " write");
  const buttons::TargetAddress target = buttons::pageaddress(static_cast<std::uint8_t>(page));
  // failedwrite() returns at once when the write reached its last step and otherwise turns the
  // step that failed into an exception.
  operation.failedwrite(buttons::writepage(operation.button(), target, wrote), target, wrote);
}

// A snapshot: the clock and timer may go on after it is taken, and taking it clears the button's
// alarm flags.
RegisterPage ClockButton::registers() { return RegisterPage(readpage(buttons::registerpage)); }

// Reads the button's present page first and compares the control bytes, so protect bits already
// set there do not need confirming again. The whole page is then written, including the clock,
// timer and counter as they stand in it.
void ClockButton::writeregisters(const RegisterPage& page) {
  button_.session->check();
  // The server reads the page and refuses new write-protect bits the same way.
  if (buslink::ServedBus* served = button_.session->serving("writeregisters")) {
    nlohmann::json request = detail::servedrequest(button_, "writeregisters");
    request["registers"] = detail::servedhex(page.bytes());
    (void)detail::runserved(*served, std::move(request));
    return;
  }
  const RegisterPage current = registers();
  // Leaves the protect bits that are set in the new page but not on the button: with WPC already
  // on and a page setting WPC and WPR, only WPR remains.
  const std::uint8_t adding = page.bytes()[buttons::controlregister] & ~current.bytes()[buttons::controlregister] &
                              writeprotect;
  if (adding != 0) {
    std::string names;
    for (const Bit bit : {Bit::wpc, Bit::wpe, Bit::wpr})
      if (adding & place(bit).mask) names += (names.empty() ? "" : ", ") + std::string(place(bit).name);
    throw Error(ErrorKind::badargument,
                "setting " + names + " on button " + button_.rom.text() +
                    " protects it for good; confirm with writeregisters(page, zebkit::confirmpermanent)");
  }
  writeback(page);
}

// The extra argument stands for the caller's consent, so the present page is not read and no
// protect bit is refused.
void ClockButton::writeregisters(const RegisterPage& page, ConfirmPermanent) {
  button_.session->check();
  if (buslink::ServedBus* served = button_.session->serving("writeregisters")) {
    nlohmann::json request = detail::servedrequest(button_, "writeregisters");
    request["registers"] = detail::servedhex(page.bytes());
    // Carries that consent to the server, which would otherwise refuse new protect bits.
    request["permanent"] = true;
    (void)detail::runserved(*served, std::move(request));
    return;
  }
  writeback(page);
}

// Reads the page, changes it and writes it all back, so the timer, counter and alarms return with
// the values just read. It can skip the write-protect check because the control byte comes from
// the button itself and only OSC is added.
void ClockButton::setclock(sys_seconds time) {
  button_.session->check();
  if (buslink::ServedBus* served = button_.session->serving("setclock")) {
    RegisterPage().setclock(time);  // a time past the field's 32 bits is refused here, as below
    nlohmann::json request = detail::servedrequest(button_, "setclock");
    request["time"] = time.time_since_epoch().count();
    (void)detail::runserved(*served, std::move(request));
    return;
  }
  RegisterPage page = registers();
  page.setclock(time);
  // Without the oscillator the clock would stand still at the time just set; it also makes
  // writeback() allow for the clock having moved on.
  page.setbit(Bit::osc, true);
  writeback(page);
}

// Writes the page through the scratchpad, repeats the copy twice, then reads the page back and
// throws on the first mismatch. By the time a mismatch is found the copies have been sent, so an
// exception from the comparison does not mean the button is unchanged.
void ClockButton::writeback(const RegisterPage& page) {
  detail::Operation operation(button_, "register write-back");
  const Page& wrote = page.bytes();
  const buttons::TargetAddress target = buttons::pageaddress(buttons::registerpage);
  const buttons::PageWrite write = buttons::writethroughscratch(operation.button(), target, wrote);
  // Must come before the further copies: if the first write failed, this throws and no more copies
  // are sent.
  operation.failedwrite(write, target, wrote);
  // The write-protect bits take the third authorised copy in a row.
  buttons::AuthBytes auth = write.scratch.auth;
  // The bytes in auth were read from the scratchpad ahead of the first copy, so the authorised bit
  // is added to the third, E/S, before they are sent again.
  auth[2] |= buttons::authorisedbit;
  buttons::copyscratch(operation.select("the second copy"), auth);
  buttons::copyscratch(operation.select("the third copy"), auth);

  Page readbytes{};
  buttons::readpage(operation.select("read back"), target, readbytes);
  // If the master failed during the read, the bytes mean nothing, so this comes before any of them
  // is compared.
  operation.checkslots("the end of the read back");
  const RegisterPage read(readbytes);
  const std::uint8_t status = buttons::statusregister, control = buttons::controlregister;
  // The alarm flags are the button's own; reading the page clears them.
  if ((wrote[status] & ~buttons::statusalarms) != (readbytes[status] & ~buttons::statusalarms) ||
      wrote[control] != readbytes[control]) {
    // The longest text, with the write-protected note, is 67 characters, so it fits.
    char detail[96];
    std::snprintf(detail, sizeof detail, "status and control read back %2.2Xh %2.2Xh, not %2.2Xh %2.2Xh%s",
                  readbytes[status], readbytes[control], wrote[status], wrote[control],
                  (readbytes[control] & writeprotect) != 0 ? " (write-protected)" : "");
    operation.fail(ErrorKind::readbackdiffers, detail);
  }
  for (const Field& field : fields) {
    const std::uint32_t want = word(wrote, field.offset), got = word(readbytes, field.offset);
    // Judged by the page that was written, not the one read back: the clock needs only OSC, the
    // timer also depends on MAN and STP.
    const bool running = field.runs && (field.offset == buttons::clockregister ? page.bit(Bit::osc) : timerruns(page));
    // The subtraction is unsigned. Written 100 and read 103 gives 3 and passes; read 99 gives
    // 4294967295 and fails, so a running field may not go backwards. A count that wraps still
    // passes: written FFFFFFFFh and read 1 gives 2.
    if (got == want || (running && got - want <= runslack)) continue;
    // Only a hint for the message, hence its question mark: some protect bit is set, and guard()
    // names the one that belongs to this field.
    const bool guarded = (readbytes[control] & writeprotect) != 0;
    operation.fail(ErrorKind::readbackdiffers, std::string(field.name) + " read back " + std::to_string(got) +
                                                   ", not " + std::to_string(want) +
                                                   (guarded ? std::string(" (") + guard(field.offset) + " set?)" : ""));
  }
}

}  // namespace zebkit
