// SPDX-License-Identifier: MIT
// zeb subkey: a KT5102's subkeys under a password that never is an argument.
#include "command.h"
#include "text.h"

namespace zeb {

using namespace std::chrono;
using zebkit::Error;
using zebkit::ErrorKind;

namespace {

// No callback and a callback that returns nothing count alike as no password; an empty line is
// still a password. The message for a long one gives its length, not its text.
std::string readpassword(const Context& context, bool confirm) {
  const auto& ask = context.environment.password;
  const std::optional<std::string> password = ask ? ask("Password: ", confirm) : std::nullopt;
  if (!password) throw UsageError("no password given (from the terminal, or the first line of standard input)");
  if (password->size() > 8) throw UsageError("the password is " + std::to_string(password->size()) + " bytes; a subkey's holds 8");
  return *password;
}

}  // namespace

// All words and options are settled first, then the button is found, then the password asked, and
// only then is the port opened again for the subkey itself.
void subkey(Context& context) {
  // A first, wide bound that makes words[0] to words[2] exist. The exact count depends on read or
  // write and on --hex, and is tested again below.
  wantwords(context, 3, 4);
  const int number = static_cast<int>(parsecount(context.words[1], 2, "subkey"));
  const std::string& what = context.words[2];
  if (what != "read" && what != "write") throw UsageError(shown(what) + ": read or write");
  const std::string* id = context.value("--id");
  const std::string* hex = context.value("--hex");
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> idbytes;
  if (what == "write") {
    if (!id) throw UsageError("write needs --id ID");
    wantwords(context, hex ? 3 : 4, hex ? 3 : 4);
    // The fixed spans further down take 8 and 48 bytes from these vectors without looking at their
    // size, so fieldbytes must return full fields: the ID "door" reads back as 646F6F7200000000.
    idbytes = fieldbytes(*id, false, 8, "ID");
    data = hex ? fieldbytes(*hex, true, 48, "HEX") : fieldbytes(context.words[3], false, 48, "DATA");
  } else {
    if (id || hex) throw UsageError("--id and --hex are for write");
    wantwords(context, 3, 3);
  }
  // Only the button is kept. The session that locate opened ends with this statement, so the port
  // is not held while someone types a password; a new session follows once it is known.
  const zebkit::Found button = locate(context, context.words[0]).button;
  // Asked once the button is known to hold subkeys: nobody types a password for nothing.
  if (!zebkit::issubkeyfamily(button.rom.family()))
    throw Error(ErrorKind::wrongfamily,
                "button " + button.rom.text() + " is a " + button.rom.familyname() + ", not a KT5102 or KT5137");
  // Only a write asks twice: a slip there would become the subkey's password, while a slip in a
  // read just shows random bytes.
  const std::vector<std::uint8_t> password = fieldbytes(readpassword(context, what == "write"), false, 8, "password");
  zebkit::Session session = context.bus->session(button.port);
  zebkit::SubkeyButton vault(session, button.rom);
  if (what == "write") {
    vault.writesubkey(number, std::span<const std::uint8_t, 8>(idbytes.data(), 8),
                      std::span<const std::uint8_t, 8>(password.data(), 8),
                      std::span<const std::uint8_t, 48>(data.data(), 48));
    context.out << "subkey " << number << " of " << button.rom.text() << " written and read back\n";
    return;
  }
  // A wrong password raises no error here: the button answers with random bytes, which is why the
  // text form warns of them.
  const zebkit::Subkey read = vault.readsubkey(number, std::span<const std::uint8_t, 8>(password.data(), 8));
  if (context.flag("--json")) {
    context.out << nlohmann::json{{"rom", button.rom.text()}, {"port", button.port}, {"subkey", number},
                                  {"id", hextext(read.id)}, {"data", hextext(read.data)}}
                       .dump()
                << '\n';
    return;
  }
  context.out << "id" << '\n';
  vocabulary::hexdump(context.out, read.id, 0, false);
  context.out << "secure data (random bytes if the password is wrong)\n";
  // The offsets start at 16, so the 48 bytes run from 00000010 to the closing 00000040.
  vocabulary::hexdump(context.out, read.data, 16, false);
}

}  // namespace zeb
