// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "busprobe/busprobe.h"
#include "busprobe/testing/run.h"
#include "sim/testing/testbus.h"

namespace {

std::string survey(const nlohmann::json& document, std::vector<const char*> args) {
  sim::testing::TestBus bus(document);
  const busprobe::testing::Printed printed = busprobe::testing::runbusprobe(std::move(args));
  EXPECT_EQ(printed.status, 0);
  return printed.output;
}

nlohmann::json oneport(const nlohmann::json& port1) {
  nlohmann::json document = sim::emptybus();
  document["ports"].push_back(port1);
  return document;
}

const nlohmann::json plainbutton = {{"port", 1}, {"devices", {{{"rom", "01 A0 B1 C2 D3 E4 F5"}}}}};
const std::string plainpass =
    "<first returned TRUE>\n"
    "\nRom Data: 01 A0 B1 C2 D3 E4 F5 25 \n"
    "<next returned FALSE>\n"
    "\nFound 1 button(s) on port address 378\n";
const std::string emptyports =
    "<first returned FALSE>\n\nNo buttons found on port address 278\n"
    "<first returned FALSE>\n\nNo buttons found on port address 3BC\n";

TEST(Survey, OnePassByDefault) {
  EXPECT_EQ(survey(oneport(plainbutton), {}),
            plainpass + emptyports + "Number of total buttons found = 1");
}

TEST(Survey, ThreePassesCountTheButtonThrice) {
  EXPECT_EQ(survey(oneport(plainbutton), {"3"}),
            plainpass + plainpass + plainpass + emptyports + "Number of total buttons found = 3");
}

TEST(Survey, PassCountsThatRunNoPass) {
  for (const char* arg : {"0", "-1", "abc", "32768", "65535", "65536"})
    EXPECT_EQ(survey(oneport(plainbutton), {arg}), "Number of total buttons found = 0") << arg;
}

TEST(Survey, PassCountKeepsTheLow16Bits) {
  EXPECT_EQ(survey(oneport(plainbutton), {"65537"}),
            plainpass + emptyports + "Number of total buttons found = 1");
  EXPECT_EQ(busprobe::passcount(2, std::vector<const char*>{"busprobe", "  +7x"}.data()), 7);
  EXPECT_EQ(busprobe::passcount(3, std::vector<const char*>{"busprobe", "2", "9"}.data()), 2);
  // Negative numbers wrap the same way, as docs/programs.md and the man page say.
  for (const auto& [arg, passes] : {std::pair{"-65535", 1}, std::pair{"-32769", 32767}, std::pair{"-32768", -32768}})
    EXPECT_EQ(busprobe::passcount(2, std::vector<const char*>{"busprobe", arg}.data()), passes) << arg;
}

TEST(Survey, TwoButtonsInBusOrder) {
  nlohmann::json port1 = {{"port", 1},
                          {"devices", {{{"rom", "01 A0 B1 C2 D3 E4 F5"}}, {{"rom", "04 3C 1A 00 00 00 00"}}}}};
  EXPECT_EQ(survey(oneport(port1), {}),
            "<first returned TRUE>\n"
            "\nRom Data: 04 3C 1A 00 00 00 00 A5 \n"
            "<next returned TRUE>\n"
            "\nRom Data: 01 A0 B1 C2 D3 E4 F5 25 \n"
            "<next returned FALSE>\n"
            "\nFound 2 button(s) on port address 378\n" +
                emptyports + "Number of total buttons found = 2");
}

TEST(Survey, NoAdapterAnywhereAndEmptyPorts) {
  const std::string nothing = "<first returned FALSE>\n\nNo buttons found on port address 378\n" + emptyports +
                              "Number of total buttons found = 0";
  EXPECT_EQ(survey(sim::emptybus(), {"2"}), nothing);
  nlohmann::json bare = sim::emptybus();
  for (int port : {1, 2, 3}) bare["ports"].push_back({{"port", port}, {"adapter", false}});
  EXPECT_EQ(survey(bare, {}), nothing);
  nlohmann::json empty = sim::emptybus();
  for (int port : {1, 2, 3}) empty["ports"].push_back({{"port", port}});
  EXPECT_EQ(survey(empty, {"5"}), nothing);
}

TEST(Survey, ButtonsBehindACardlessPortAreNotSeen) {
  nlohmann::json port1 = plainbutton;
  port1["adapter"] = false;
  EXPECT_EQ(survey(oneport(port1), {}), "<first returned FALSE>\n\nNo buttons found on port address 378\n" +
                                            emptyports + "Number of total buttons found = 0");
}

}  // namespace
