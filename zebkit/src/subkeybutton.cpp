// SPDX-License-Identifier: MIT
#include <algorithm>

#include "buttons/subkey.h"
#include "state.h"

namespace zebkit {

namespace {

// 3 is the scratchpad, which the subkey commands do not reach.
constexpr int subkeys = 3;

std::uint8_t subkeynumber(int subkey) {
  if (subkey < 0 || subkey >= subkeys)
    throw Error(ErrorKind::badargument, "subkey " + std::to_string(subkey) + ": a KT5102 has subkeys 0 to 2");
  return static_cast<std::uint8_t>(subkey);
}

}  // namespace

SubkeyButton::SubkeyButton(Session& session, const Rom& rom)
    : button_(session, rom, issubkeyfamily, "KT5102 or KT5137") {}

Subkey SubkeyButton::readsubkey(int subkey, std::span<const std::uint8_t, 8> password) {
  const std::uint8_t number = subkeynumber(subkey);
  button_.session->check();
  if (buslink::ServedBus* served = button_.session->serving("readsubkey")) {
    nlohmann::json request = detail::servedrequest(button_, "readsubkey");
    request["subkey"] = subkey;
    request["password"] = detail::servedhex(password);
    const nlohmann::json reply = detail::runserved(*served, std::move(request));
    Subkey read{};
    const std::vector<std::uint8_t> id = detail::servedbytes(reply, "idfield", read.id.size());
    const std::vector<std::uint8_t> data = detail::servedbytes(reply, "data", read.data.size());
    std::copy(id.begin(), id.end(), read.id.begin());
    std::copy(data.begin(), data.end(), read.data.begin());
    return read;
  }
  detail::Operation operation(button_, "subkey " + std::to_string(subkey) + " read");
  buttons::SubkeyBuffer buffer{};
  std::copy(password.begin(), password.end(), buffer.begin() + buttons::subkeypasswordoffset);
  buttons::readsubkey(operation.select("read subkey"), buffer, number);
  operation.stillthere("the end of the read");
  Subkey read{};
  std::copy_n(buffer.begin(), read.id.size(), read.id.begin());
  std::copy_n(buffer.begin() + buttons::subkeydataoffset, read.data.size(), read.data.begin());
  return read;
}

void SubkeyButton::writesubkey(int subkey, std::span<const std::uint8_t, 8> id,
                               std::span<const std::uint8_t, 8> password, std::span<const std::uint8_t, 48> data) {
  const std::uint8_t number = subkeynumber(subkey);
  button_.session->check();
  if (buslink::ServedBus* served = button_.session->serving("writesubkey")) {
    nlohmann::json request = detail::servedrequest(button_, "writesubkey");
    request["subkey"] = subkey;
    request["idfield"] = detail::servedhex(id);
    request["password"] = detail::servedhex(password);
    request["data"] = detail::servedhex(data);
    (void)detail::runserved(*served, std::move(request));
    return;
  }
  detail::Operation operation(button_, "subkey " + std::to_string(subkey) + " write");
  buttons::SubkeyBuffer buffer{};
  std::copy(id.begin(), id.end(), buffer.begin());
  std::copy(password.begin(), password.end(), buffer.begin() + buttons::subkeypasswordoffset);
  std::copy(data.begin(), data.end(), buffer.begin() + buttons::subkeydataoffset);
  buttons::writepassword(operation.select("write ID and password"), buffer, number);
  buttons::writesubkey(operation.select("write secure data"), buffer, number);

  buttons::SubkeyBuffer read = buffer;
  buttons::readsubkey(operation.select("read back"), read, number);
  operation.checkslots("the end of the read back");
  // Read with the new password: anything else than what was written means a lost write.
  if (!std::equal(buffer.begin(), buffer.begin() + buttons::subkeyidsize, read.begin()))
    operation.fail(ErrorKind::readbackdiffers, "the ID read back differs from the one written");
  const auto from = buttons::subkeydataoffset;
  const auto mismatch = std::mismatch(buffer.begin() + from, buffer.end(), read.begin() + from);
  if (mismatch.first != buffer.end())
    operation.fail(ErrorKind::readbackdiffers,
                   "the secure data read back differs at byte " + std::to_string(mismatch.first - buffer.begin() - from));
  operation.stillthere("the end of the read-back");
}

std::array<std::uint8_t, 64> SubkeyButton::readscratchpad() {
  button_.session->check();
  if (buslink::ServedBus* served = button_.session->serving("readscratchpad")) {
    std::array<std::uint8_t, 64> scratchpad{};
    const std::vector<std::uint8_t> bytes = detail::servedbytes(
        detail::runserved(*served, detail::servedrequest(button_, "readscratchpad")), "data", scratchpad.size());
    std::copy(bytes.begin(), bytes.end(), scratchpad.begin());
    return scratchpad;
  }
  detail::Operation operation(button_, "scratchpad read");
  buttons::SubkeyScratchpad scratchpad{};
  buttons::readsubkeyscratch(operation.select("read scratchpad"), scratchpad);
  operation.stillthere("the end of the read");
  return scratchpad;
}

}  // namespace zebkit
