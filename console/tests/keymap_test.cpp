// SPDX-License-Identifier: MIT
#include "keymap.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console {
namespace {

TermInput key(int code) { return {true, static_cast<std::uint32_t>(code)}; }
TermInput ch(std::uint32_t c) { return {false, c}; }

struct KeyCase {
  const char* name;
  std::vector<TermInput> burst;
  std::vector<int> codes;
  bool metahighbit = true;
};

const std::vector<KeyCase> keycases = {
    {"Up", {key(KEY_UP)}, {0, 0x48}},
    {"Down", {key(KEY_DOWN)}, {0, 0x50}},
    {"Left", {key(KEY_LEFT)}, {0, 0x4B}},
    {"Right", {key(KEY_RIGHT)}, {0, 0x4D}},
    {"PageUp", {key(KEY_PPAGE)}, {0, 0x49}},
    {"PageDown", {key(KEY_NPAGE)}, {0, 0x51}},
    {"F1", {key(KEY_F(1))}, {0, 0x3B}},
    {"F10", {key(KEY_F(10))}, {0, 0x44}},
    {"Home", {key(KEY_HOME)}, {0, 0x47}},
    {"End", {key(KEY_END)}, {0, 0x4F}},
    {"Insert", {key(KEY_IC)}, {0, 0x52}},
    {"Delete", {key(KEY_DC)}, {0, 0x53}},
    {"KeypadCorners", {key(KEY_A1), key(KEY_A3), key(KEY_C1), key(KEY_C3)},
     {0, 0x47, 0, 0x49, 0, 0x4F, 0, 0x51}},
    {"BackspaceKey", {key(KEY_BACKSPACE)}, {0x08}},
    {"BackspaceDel", {ch(0x7F)}, {0x08}},
    {"BackspaceCtrlH", {ch(0x08)}, {0x08}},
    {"EnterKey", {key(KEY_ENTER)}, {0x0D}},
    {"EnterReturn", {ch(0x0D)}, {0x0D}},
    {"CtrlJIsTypedText", {ch(0x0A)}, {0x0A}},
    {"LoneEsc", {ch(0x1B)}, {0x1B}},
    {"EscThenKeyIsTwoKeys", {ch(0x1B), key(KEY_UP)}, {0x1B, 0, 0x48}},
    {"TwoEscs", {ch(0x1B), ch(0x1B)}, {0x1B, 0x1B}},
    {"AltT", {ch(0x1B), ch('t')}, {0, 0x14}},
    {"AltShiftT", {ch(0x1B), ch('T')}, {0, 0x14}},
    {"AltLetters", {ch(0x1B), ch('a'), ch(0x1B), ch('m'), ch(0x1B), ch('z'), ch(0x1B), ch('q')},
     {0, 0x1E, 0, 0x32, 0, 0x2C, 0, 0x10}},
    {"AltDigits", {ch(0x1B), ch('1'), ch(0x1B), ch('0')}, {0, 0x78, 0, 0x81}},
    {"EscThenOtherCharacter", {ch(0x1B), ch('-')}, {0x1B, '-'}},
    {"MetaHighBitT", {ch(0xF4)}, {0, 0x14}},
    {"MetaHighBitShiftT", {ch(0xD4)}, {0, 0x14}},
    {"HighBitWithoutMetaIsCodePage", {ch(0xF4)}, {0x93}, false},
    {"CodePageCharacter", {ch(0xFC)}, {0x81}},
    {"CharacterNotInCodePage", {ch(0x20AC)}, {}},
    {"UnlistedSequenceIsDropped", {ch(0x1B), ch('['), ch('1'), ch(';'), ch('5'), ch('A'), ch('x')},
     {'x'}},
    {"UnlistedShiftThreeIsDropped", {ch(0x1B), ch('O'), ch('w'), ch('y')}, {'y'}},
    {"UnknownKeyCodeIsDropped", {key(KEY_MAX + 7), ch('a')}, {'a'}},
    {"ShiftF1", {key(KEY_F(13))}, {0, 0x54}},
    {"F11F12", {key(KEY_F(11)), key(KEY_F(12))}, {0, 0x85, 0, 0x86}},
    {"PlainCharacters", {ch('h'), ch(' '), ch('~'), ch(0x09)}, {'h', ' ', '~', 0x09}},
    {"CtrlAt", {ch(0x00)}, {0, 0x03}},
};

class KeyTable : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, Case) {
  const KeyCase& c = GetParam();
  KeyQueue q;
  decodeinput(c.burst, q, c.metahighbit);
  std::vector<int> got;
  while (!q.empty()) got.push_back(q.pop());
  EXPECT_EQ(got, c.codes);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, testing::ValuesIn(keycases),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace console
