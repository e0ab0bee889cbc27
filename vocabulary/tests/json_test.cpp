// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "vocabulary/json.h"

namespace {

using namespace std::chrono;
using buslink::RomData;

TEST(Json, TimesAreUtcToTheSecondAndReadBack) {
  const struct {
    sys_seconds time;
    const char* text;
  } cases[] = {
      {sys_seconds(0s), "1970-01-01T00:00:00Z"},
      {sys_seconds(seconds(1798675200)), "2026-12-31T00:00:00Z"},
      {sys_seconds(seconds(1798675200 + 86399)), "2026-12-31T23:59:59Z"},
      {sys_days(year(2028) / February / 29) + 12h + 3min + 4s, "2028-02-29T12:03:04Z"},
      {sys_seconds(seconds(0xFFFFFFFFll)), "2106-02-07T06:28:15Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vocabulary::timetext(c.time), c.text);
    EXPECT_EQ(vocabulary::parsetime(c.text), c.time) << c.text;
  }
  // A fraction is dropped, not rounded: the second has not ended yet.
  EXPECT_EQ(vocabulary::timetext(system_clock::time_point(1798675200s + 999ms)), "2026-12-31T00:00:00Z");
  EXPECT_EQ(vocabulary::timetext(system_clock::time_point(-1s)), "1969-12-31T23:59:59Z");
}

TEST(Json, OnlyTheOneTimeFormReadsBack) {
  for (const char* text : {"2026-12-31T00:00:00", "2026-12-31 00:00:00Z", "2026-12-31T00:00:00+00:00",
                           "2026-02-30T00:00:00Z", "2026-12-31T24:00:00Z", "2026-12-31T00:60:00Z",
                           "2026-12-31T00:00:00.5Z", "1798675200", "", "2026-1-31T00:00:00Z"})
    EXPECT_EQ(vocabulary::parsetime(text), std::nullopt) << text;
  EXPECT_EQ(vocabulary::parsetime("2026-12-31t00:00:00z"), sys_seconds(seconds(1798675200)));
}

TEST(Json, EventsNameTheModelOrNull) {
  const auto time = system_clock::time_point(1798675200s + 250ms);
  EXPECT_EQ(vocabulary::eventjson("arrived", time, 1, RomData{0x04, 0x3C, 0x1A, 0, 0, 0, 0, 0xA5}).dump(),
            R"({"event":"arrived","model":"KT6208","port":1,"rom":"04 3C 1A 00 00 00 00 A5","time":"2026-12-31T00:00:00Z"})");
  EXPECT_EQ(vocabulary::eventjson("left", time, 3, RomData{0x01, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x25}).dump(),
            R"({"event":"left","model":null,"port":3,"rom":"01 A0 B1 C2 D3 E4 F5 25","time":"2026-12-31T00:00:00Z"})");
}

TEST(Json, EventsReadBackAndOthersDoNot) {
  const RomData rom{0x0C, 0x01, 0, 0, 0, 0, 0, 0x32};
  const auto event = vocabulary::parseevent(vocabulary::eventjson("left", sys_seconds(100s), 2, rom));
  ASSERT_TRUE(event);
  EXPECT_EQ(event->event, "left");
  EXPECT_EQ(event->time, sys_seconds(100s));
  EXPECT_EQ(event->port, 2);
  EXPECT_EQ(event->rom, rom);
  // The old forms: a time in seconds, a ROM that is not one.
  for (const char* text : {R"({"event":"left","time":100,"port":2,"rom":"0C 01 00 00 00 00 00 32"})",
                           R"({"event":"left","time":"1970-01-01T00:01:40Z","port":2,"rom":"0C 01"})",
                           R"({"event":"left","time":"1970-01-01T00:01:40Z","rom":"0C 01 00 00 00 00 00 32"})",
                           R"(["left"])"})
    EXPECT_EQ(vocabulary::parseevent(nlohmann::json::parse(text)), std::nullopt) << text;
}

TEST(Json, ButtonsAndErrors) {
  EXPECT_EQ(vocabulary::buttonjson(RomData{0x0C, 0x01, 0, 0, 0, 0, 0, 0x32}).dump(),
            R"({"check":"32","check_valid":true,"family":"0C","model":"64-kbit memory","rom":"0C 01 00 00 00 00 00 32",)"
            R"("serial":"01 00 00 00 00 00"})");
  EXPECT_EQ(vocabulary::buttonjson(RomData{0x01, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x00}).dump(),
            R"({"check":"00","check_valid":false,"family":"01","model":null,"rom":"01 A0 B1 C2 D3 E4 F5 00",)"
            R"("serial":"A0 B1 C2 D3 E4 F5"})");
  EXPECT_EQ(vocabulary::errorjson("notfound", "no button 04 3C on the bus").dump(),
            R"({"kind":"notfound","message":"no button 04 3C on the bus"})");
}

TEST(Json, TheManualShowsWhatTheEncoderPrints) {
  const RomData clock{0x04, 0x3C, 0x1A, 0, 0, 0, 0, 0xA5}, other{0x01, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x25};
  const sys_seconds at = sys_days(year(2027) / January / 5) + 8h;
  std::set<std::string> printed = {
      vocabulary::buttonjson(other).dump(),
      vocabulary::eventjson("arrived", at, 1, clock).dump(),
      vocabulary::eventjson("left", at + 7s, 1, other).dump(),
      vocabulary::errorjson("notfound", "no button 0C 99 00 00 00 00 00 22 on ports 1 to 3").dump(),
  };
  std::ifstream page(ZEBKIT_SOURCE "/docs/vocabulary.md");
  ASSERT_TRUE(page) << "no docs/vocabulary.md";
  bool inblock = false;
  std::set<std::string> shown;
  for (std::string line; std::getline(page, line);) {
    if (line.starts_with("```")) {
      inblock = line == "```json";
      continue;
    }
    if (inblock) shown.insert(line);
  }
  for (const std::string& line : printed) EXPECT_TRUE(shown.count(line)) << "the page leaves out " << line;
  // The page's events, buttons and errors are these; what else it shows has its own test.
  for (const std::string& line : shown) {
    const nlohmann::json object = nlohmann::json::parse(line);
    if (object.contains("event") || object.contains("kind") || object.contains("check_valid")) {
      EXPECT_TRUE(printed.count(line)) << "not what the encoder prints: " << line;
    }
  }
}

}  // namespace
