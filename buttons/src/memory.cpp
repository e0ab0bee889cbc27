// SPDX-License-Identifier: MIT
#include "buttons/memory.h"

#include "onselected.h"

namespace buttons {

using buslink::Selected;
using buslink::Status;

namespace {

void sendaddress(Selected& button, std::uint8_t command, TargetAddress address) {
  button.byte(command);
  button.byte(address.ta1);
  button.byte(address.ta2);
}

// A scratchpad write whose address bytes came in wrongly holds another address, and a
// copy would put the bytes there.
bool holdsaddress(const AuthBytes& auth, TargetAddress address) {
  return auth[0] == address.ta1 && auth[1] == address.ta2;
}
// ... and one that holds a partial page would copy only part of it.
bool holdspage(const AuthBytes& auth, TargetAddress address) {
  return holdsaddress(auth, address) && (auth[2] & (endingoffsetmask | partialbit)) == endingoffsetmask;
}

}  // namespace

Status readmemory(Selected& button, TargetAddress address) {
  sendaddress(button, readmemorycommand, address);
  return button.status();
}

Status readpage(Selected& button, TargetAddress address, PageBuffer& buffer) {
  sendaddress(button, readmemorycommand, address);
  for (auto& byte : buffer) byte = button.byte(0xFF);
  return button.status();
}

Status writescratch(Selected& button, TargetAddress address, const PageBuffer& buffer) {
  return writescratch(button, address, std::span<const std::uint8_t>(buffer));
}

Status writescratch(Selected& button, TargetAddress address, std::span<const std::uint8_t> bytes) {
  sendaddress(button, writescratchcommand, address);
  for (const std::uint8_t byte : bytes) button.byte(byte);
  return button.status();
}

Status readscratch(Selected& button, ScratchRead& read) {
  button.byte(readscratchcommand);
  for (auto& byte : read.auth) byte = button.byte(0xFF);
  for (auto& byte : read.data) byte = button.byte(0xFF);
  return button.status();
}

Status copyscratch(Selected& button, const AuthBytes& auth) {
  button.byte(copyscratchcommand);
  for (const std::uint8_t byte : auth) button.byte(byte);
  return button.status();
}

PageWrite writethroughscratch(Selected& button, TargetAddress address, const PageBuffer& data) {
  PageWrite write;
  const auto step = [&](WriteStep name) {
    if (button.reselect(&write.status)) return true;
    write.failed = name;
    return false;
  };
  if (!step(WriteStep::writescratch)) return write;
  writescratch(button, address, data);
  if (!step(WriteStep::readscratch)) return write;
  readscratch(button, write.scratch);
  // What a failed slot read is not the scratchpad: nothing is copied on it.
  if (button.status() != Status::ok) {
    write.failed = WriteStep::copy;
    write.status = button.status();
    return write;
  }
  const AuthBytes& auth = write.scratch.auth;
  // Copying a scratchpad that took the bytes wrongly would put them into memory.
  if (!holdspage(auth, address) || write.scratch.data != data) {
    write.failed = WriteStep::scratchdiffers;
    return write;
  }
  if (!step(WriteStep::copy)) return write;
  copyscratch(button, auth);
  return write;
}

PageWrite writepage(Selected& button, TargetAddress address, const PageBuffer& data) {
  PageWrite write = writethroughscratch(button, address, data);
  if (write.failed != WriteStep::done) return write;
  if (!button.reselect(&write.status)) {
    write.failed = WriteStep::readback;
    return write;
  }
  readpage(button, address, write.readback);
  if (button.status() != Status::ok) {
    write.failed = WriteStep::readback;
    write.status = button.status();
  } else if (write.readback != data) {
    write.failed = WriteStep::readbackdiffers;
  }
  return write;
}

buslink::Truth readpage(std::uint8_t page, PageBuffer& buffer) {
  return onselected([&](Selected& button) { readpage(button, pageaddress(page), buffer); });
}

buslink::Truth writescratch(std::uint8_t page, const PageBuffer& buffer) {
  return writescratch(pageaddress(page), buffer);
}

buslink::Truth writescratch(TargetAddress address, const PageBuffer& buffer) {
  return onselected([&](Selected& button) { writescratch(button, address, buffer); });
}

buslink::Truth readscratch(PageBuffer& buffer, AuthBytes& auth) {
  return onselected([&](Selected& button) {
    ScratchRead read;
    readscratch(button, read);
    auth = read.auth;
    buffer = read.data;
  });
}

buslink::Truth copyscratch(const AuthBytes& auth) {
  return onselected([&](Selected& button) { copyscratch(button, auth); });
}

buslink::Truth readmemory(TargetAddress address) {
  return onselected([&](Selected& button) { readmemory(button, address); });
}

buslink::Truth writepage(std::uint8_t page, PageBuffer& buffer, AuthBytes& auth) {
  writescratch(page, buffer);
  if (!readscratch(buffer, auth) || holdsaddress(auth, pageaddress(page))) copyscratch(auth);
  return readpage(page, buffer);
}

void writeregisters(PageBuffer& buffer, AuthBytes& auth) {
  writescratch(registerpage, buffer);
  if (readscratch(buffer, auth) && !holdsaddress(auth, pageaddress(registerpage))) return;
  copyscratch(auth);
  // The device sets AA after the first copy, so the next two authorise with it.
  auth[2] |= authorisedbit;
  copyscratch(auth);
  copyscratch(auth);
}

}  // namespace buttons
