// SPDX-License-Identifier: MIT
#include "buttons/memory.h"

namespace buttons {

buslink::Truth pageanswered = 0;
AuthBytes authbytes{};

namespace {

void sendaddress(std::uint8_t command, TargetAddress address) {
  buslink::xferbyte(command);
  buslink::xferbyte(address.ta1);
  buslink::xferbyte(address.ta2);
}

}  // namespace

buslink::Truth readpage(std::uint8_t page, PageBuffer& buffer) {
  if (!buslink::selectdevice()) {
    pageanswered = 0;
    return 0;
  }
  sendaddress(readmemorycommand, pageaddress(page));
  for (auto& byte : buffer) byte = buslink::xferbyte(0xFF);
  pageanswered = 1;
  return 1;
}

buslink::Truth writescratch(std::uint8_t page, const PageBuffer& buffer) {
  return writescratch(pageaddress(page), buffer);
}

buslink::Truth writescratch(TargetAddress address, const PageBuffer& buffer) {
  return writescratch(address, std::span<const std::uint8_t>(buffer));
}

buslink::Truth writescratch(TargetAddress address, std::span<const std::uint8_t> bytes) {
  if (!buslink::selectdevice()) return 0;
  sendaddress(writescratchcommand, address);
  for (const std::uint8_t byte : bytes) buslink::xferbyte(byte);
  return 1;
}

buslink::Truth readscratch(PageBuffer& buffer) {
  if (!buslink::selectdevice()) return 0;
  buslink::xferbyte(readscratchcommand);
  for (auto& byte : authbytes) byte = buslink::xferbyte(0xFF);
  // Always the whole scratchpad, whatever ending offset E/S names.
  for (auto& byte : buffer) byte = buslink::xferbyte(0xFF);
  return 1;
}

buslink::Truth copyscratch(const AuthBytes& auth) {
  if (!buslink::selectdevice()) return 0;
  buslink::xferbyte(copyscratchcommand);
  for (const std::uint8_t byte : auth) buslink::xferbyte(byte);
  return 1;
}

buslink::Truth readmemory(TargetAddress address) {
  if (!buslink::selectdevice()) return 0;
  sendaddress(readmemorycommand, address);
  return 1;
}

void writepage(std::uint8_t page, PageBuffer& buffer) {
  writescratch(page, buffer);
  readscratch(buffer);
  copyscratch(authbytes);
  readpage(page, buffer);
}

void writeregisters(PageBuffer& buffer) {
  writescratch(registerpage, buffer);
  readscratch(buffer);
  copyscratch(authbytes);
  // The device sets AA after the first copy, so the next two authorise with it.
  authbytes[2] |= authorisedbit;
  copyscratch(authbytes);
  copyscratch(authbytes);
}

}  // namespace buttons
