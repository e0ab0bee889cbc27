// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "zebkit/zebkit.h"

namespace {

using zebkit::ErrorKind;
using zebkit::Rom;

// Catches only zebkit::Error; an exception of another type goes through to gtest. A call that does
// not throw is recorded as a failure here, so the badargument returned afterwards cannot make a
// test that expects badargument pass.
ErrorKind kindof(auto&& call) {
  try {
    call();
  } catch (const zebkit::Error& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no error";
  return ErrorKind::badargument;
}

// Unlike kindof, a call that does not throw adds no failure here: it gives "no error", and the
// caller's comparison with the expected text has to catch it.
std::string messageof(auto&& call) {
  try {
    call();
  } catch (const zebkit::Error& error) {
    return error.what();
  }
  return "no error";
}

TEST(Rom, ParsesSevenBytesWithTheCheckByteComputedAndEightAsGiven) {
  const Rom seven = Rom::parse("04 3C 1A 00 00 00 00");
  EXPECT_EQ(seven.text(), "04 3C 1A 00 00 00 00 A5");
  EXPECT_TRUE(seven.checkvalid());
  EXPECT_EQ(seven.family(), 0x04);
  // The serial is the six bytes between the family and the check byte, in the order of the text.
  EXPECT_EQ(seven.serial(), (std::array<std::uint8_t, 6>{0x3C, 0x1A, 0, 0, 0, 0}));

  // Lower case and no spaces are accepted too. A given eighth byte is kept even when it does not
  // match: 3Fh stays, and only checkvalid() tells.
  const Rom eight = Rom::parse("0c0100000000003f");
  EXPECT_EQ(eight.text(), "0C 01 00 00 00 00 00 3F");
  EXPECT_EQ(eight.check(), 0x3F);
  EXPECT_FALSE(eight.checkvalid()) << "the bus CRC of these seven bytes is 32h";
  EXPECT_EQ(Rom::parse("0C 01 00 00 00 00 00").check(), 0x32);
}

TEST(Rom, RefusesTextThatIsNotSevenOrEightBytesOfHex) {
  // In turn: no bytes, one, six, nine, a last digit that is not hex, and dashes as separators.
  for (const char* text : {"", "04", "04 3C 1A 00 00 00", "04 3C 1A 00 00 00 00 A5 00", "04 3C 1A 00 00 00 0G", "04-3C-1A-00-00-00-00"})
    EXPECT_EQ(kindof([&] { Rom::parse(text); }), ErrorKind::badargument) << text;
  // The text as a message may show it: no control, nothing that reorders the line.
  EXPECT_EQ(messageof([] { Rom::parse("04\x1B\u202E"); }),
            "ROM '04\\x1B\\u{202E}': 7 or 8 bytes of hex expected, as in '04 3C 1A 00 00 00 00'");
  // The survey is empty, so text that got as far as the lookup would be reported as notfound; the
  // hex check has to come first.
  EXPECT_EQ(messageof([] { Rom::find("05\u202E", {}); }), "ROM '05\\u{202E}' is not hex");
}

TEST(Rom, FindsTheOneButtonAPrefixNames) {
  // The last two ROMs share 02 11 and part at the third byte, 22h against 23h, so two bytes are
  // ambiguous and three name one button.
  const std::vector<Rom> survey = {Rom::parse("04 3C 1A 00 00 00 00"), Rom::parse("0C 01 00 00 00 00 00"),
                                   Rom::parse("02 11 22 33 44 55 66"), Rom::parse("02 11 23 00 00 00 00")};
  EXPECT_EQ(Rom::find("04", survey), survey[0]);
  EXPECT_EQ(Rom::find("0c01", survey), survey[1]);
  EXPECT_EQ(Rom::find("02 11 22", survey), survey[2]);
  EXPECT_EQ(Rom::find("02 11 23 00 00 00 00", survey), survey[3]);

  struct Case {
    const char* text;
    ErrorKind kind;
  };
  const Case cases[] = {{"02 11", ErrorKind::notfound},   // two begin so
                        {"05", ErrorKind::notfound},      // none
                        {"0", ErrorKind::badargument},    // not a whole byte
                        {"zz", ErrorKind::badargument},   // not hex
                        {"04 3C 1A 00 00 00 00 A5 00", ErrorKind::badargument}};
  for (const Case& c : cases) EXPECT_EQ(kindof([&] { Rom::find(c.text, survey); }), c.kind) << c.text;

  // The same button twice in a survey (a noisy pass) is still one.
  const std::vector<Rom> twice = {survey[0], survey[0]};
  EXPECT_EQ(Rom::find("04", twice), survey[0]);
}

TEST(Rom, FamilyNamesAndBusOrder) {
  EXPECT_EQ(zebkit::familyname(0x04), "KT6208");
  EXPECT_EQ(zebkit::familyname(0x84), "KT6241");
  EXPECT_EQ(zebkit::familyname(0x02), "KT5102");
  EXPECT_EQ(zebkit::familyname(0x82), "KT5137");
  EXPECT_EQ(zebkit::familyname(0x0C), "64-kbit memory");
  EXPECT_EQ(zebkit::familyname(0x01), "family 01h");
  // Bit 0 of byte 0 is compared first: 04h (bit 0 clear) before 01h.
  EXPECT_TRUE(Rom::parse("04 00 00 00 00 00 00").busorderless(Rom::parse("01 00 00 00 00 00 00")));
  // As plain numbers 01h is less than 04h, so a comparison by byte value would fail both of these
  // checks.
  EXPECT_FALSE(Rom::parse("01 00 00 00 00 00 00").busorderless(Rom::parse("04 00 00 00 00 00 00")));
}

TEST(Registers, CountsAndBitsByName) {
  zebkit::RegisterPage page;
  using namespace std::chrono;
  // The count is stored low byte first in bytes 3 to 6: 78h, 56h, 34h, 12h.
  page.setclock(sys_seconds(seconds(0x12345678)));
  EXPECT_EQ(page.bytes()[3], 0x78);
  EXPECT_EQ(page.bytes()[6], 0x12);
  EXPECT_EQ(page.clock().time_since_epoch().count(), 0x12345678);
  // The largest count four bytes hold; below, -1 and 100000000h lie just outside the range at
  // either end and are refused, not wrapped.
  page.settimeralarm(seconds(0xFFFFFFFF));
  EXPECT_EQ(page.timeralarm().count(), 0xFFFFFFFF);
  EXPECT_EQ(kindof([&] { page.settimer(seconds(-1)); }), ErrorKind::badargument);
  EXPECT_EQ(kindof([&] { page.setclock(sys_seconds(seconds(0x100000000))); }), ErrorKind::badargument);
  page.setcyclesalarm(7);
  EXPECT_EQ(page.bytes()[26], 7);

  // The exact values below rely on a new page starting with these two bytes clear: osc is 10h and
  // wpr 01h of byte 1, together 11h, and xxx7 is 80h of byte 0.
  page.setbit(zebkit::Bit::osc, true);
  page.setbit(zebkit::Bit::wpr, true);
  page.setbit(zebkit::Bit::xxx7, true);
  EXPECT_EQ(page.bytes()[1], 0x11);
  EXPECT_EQ(page.bytes()[0], 0x80);
  EXPECT_TRUE(page.bit(zebkit::Bit::osc));
  // Clearing one bit must leave its neighbour: 11h becomes 01h.
  page.setbit(zebkit::Bit::osc, false);
  EXPECT_EQ(page.bytes()[1], 0x01);
  EXPECT_EQ(kindof([&] { page.setbit(zebkit::Bit::rtf, true); }), ErrorKind::badargument);

  EXPECT_EQ(zebkit::findbit("wpr"), zebkit::Bit::wpr);
  EXPECT_EQ(zebkit::findbit("XXX6"), zebkit::Bit::xxx6);
  // The whole name has to match; a known name with a letter added finds nothing.
  EXPECT_EQ(zebkit::findbit("OSCX"), std::nullopt);
  for (const zebkit::Bit bit : zebkit::allbits) EXPECT_EQ(zebkit::findbit(zebkit::bitname(bit)), bit);
  // A Bit cast from a number past the sixteen is refused, not looked up past the table.
  for (const int number : {16, 255, -1}) {
    // 16 is the first number past the table, so a bound that is off by one shows here.
    const auto bit = static_cast<zebkit::Bit>(number);
    EXPECT_EQ(kindof([&] { zebkit::bitname(bit); }), ErrorKind::badargument) << number;
    EXPECT_EQ(kindof([&] { page.bit(bit); }), ErrorKind::badargument) << number;
    EXPECT_EQ(kindof([&] { page.setbit(bit, true); }), ErrorKind::badargument) << number;
  }
}

}  // namespace
