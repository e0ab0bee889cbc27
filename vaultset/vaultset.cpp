// SPDX-License-Identifier: MIT
#include "vaultset/vaultset.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "zebkit/buslink.h"
#include "console/echooff.h"
#include "buttons/subkey.h"

namespace vaultset {

namespace {

// Index 0 is never printed: the table is indexed by port number.
constexpr std::uint16_t portaddress[4] = {0x000, 0x378, 0x278, 0x3BC};
constexpr std::uint8_t subkeynumber = 0;

constexpr const char* helptext[] = {
    "Vaultset - reprograms subkey #0 ID, password",
    "and writes new secure data in the subkey. After",
    "the reprogramming it reads back the ID and",
    "secure data using the user supplied password",
    "and displays the results. Note that this simple",
    "program only uses scanf for input. Don't use",
    "spaces",
};

buttons::SubkeyBuffer subkeyimage;
char inputbuffer[wordsize];

bool prompt(const char* text, std::FILE* in, std::FILE* out, bool hidden = false) {
  std::fputs(text, out);
  std::fflush(out);
  if (!hidden) return readword(in, inputbuffer);
  const console::EchoOff echooff(fileno(in));
  return readword(in, inputbuffer);
}

void printfield(const std::uint8_t* bytes, int count, std::FILE* out) {
  for (int i = 0; i < count; ++i)
    if (bytes[i] > 0x1F) std::fputc(bytes[i], out);
}

// Returns 0 when the button was programmed, else the exit status.
int dialogue(const buslink::RomData& rom, std::FILE* in, std::FILE* out, bool hidepassword) {
  std::fputs("\nKT5102/KT5137 Rom Data: ", out);
  for (const std::uint8_t byte : rom) std::fprintf(out, "%2.2X ", byte);
  prompt("\n\nEnter a new id field (<= 8 bytes) :", in, out);
  std::memcpy(subkeyimage.data(), inputbuffer, 8);
  prompt("Enter new password (<= 8 bytes)   :", in, out, hidepassword);
  std::memcpy(subkeyimage.data() + 8, inputbuffer, 8);
  prompt("Enter secure data (<= 48 bytes)   :", in, out);
  std::memcpy(subkeyimage.data() + 16, inputbuffer, 48);

  if (!buttons::writepassword(subkeyimage, subkeynumber)) {
    std::fputs("Unable to set new password.\n", out);
    return 1;
  }
  if (!buttons::writesubkey(subkeyimage, subkeynumber)) {
    std::fputs("Unable to write new secure data.\n", out);
    return 1;
  }
  std::memset(subkeyimage.data(), 0, 8);
  std::memset(subkeyimage.data() + 16, 0, 48);
  if (!buttons::readsubkey(subkeyimage, subkeynumber)) {
    std::fputs("Unable to read back secure data.\n", out);
    return 1;
  }
  std::fputs("\n\nNew ID field    :", out);
  printfield(subkeyimage.data(), 8, out);
  std::fputs("\nNew secure data :", out);
  printfield(subkeyimage.data() + 16, 48, out);
  std::fputs("\n", out);
  return 0;
}

}  // namespace

bool readword(std::FILE* in, char (&word)[wordsize]) {
  std::memset(word, 0, sizeof word);
  // Counted as read: a zero byte in the word is one of its characters, so strlen would not do.
  int start = 0, end = 0;
  if (std::fscanf(in, " %n%79s%n", &start, word, &end) != 1) return false;
  if (end - start < wordsize - 1) return true;
  int c;
  while ((c = std::getc(in)) != EOF && !std::isspace(c)) {
  }
  if (c != EOF) std::ungetc(c, in);
  return true;
}

int run(std::FILE* in, std::FILE* out, bool hidepassword) {
  subkeyimage.fill(0);
  for (const char* line : helptext) std::fprintf(out, "\n               %s", line);
  std::fputs("\n\n", out);
  if (!buslink::zebcheck()) {
    std::fputs("ZEB device driver not installed.\n", out);
    return 0;
  }
  for (buslink::PortNumber port = 1; port <= 3; ++port) {
    if (!buslink::portselect(port)) return 0;
    buslink::keyopen();
    if (!buslink::portok() || !buslink::searchfirst()) {
      std::fprintf(out, "Unable to find KT8030B on port address %4.4X\n", portaddress[port]);
      buslink::keyclose();
      continue;
    }
    bool found = false;
    do {
      buslink::keyclose();
      buslink::keyopen();
      const buslink::RomData& rom = buslink::romimage();
      if (buttons::issubkeybutton(rom[0]) && buslink::selectdevice()) {
        found = true;
        if (const int status = dialogue(rom, in, out, hidepassword); status != 0) return status;
      }
    } while (buslink::searchnext());
    if (!found) std::fputs("Unable to find any KT5102-Compatible devices.\n", out);
    buslink::keyclose();
  }
  return 0;
}

}  // namespace vaultset
