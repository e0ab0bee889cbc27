// SPDX-License-Identifier: MIT
#include "buttons/memory.h"

#include <algorithm>

#include "onselected.h"

namespace buttons {

using buslink::Selected;
using buslink::Status;

namespace {

// A command, its address, then `size` bytes: those of `data`, or FFh to read when it is
// empty. All in one go, since none depends on an answer; `read` gets what the bus carried
// after the address.
void command(Selected& button, std::uint8_t code, TargetAddress address, std::span<const std::uint8_t> data,
             std::span<std::uint8_t> read) {
  std::array<std::uint8_t, 3 + 256> sent;
  std::array<std::uint8_t, 3 + 256> carried;
  const std::size_t size = data.empty() ? read.size() : data.size();
  std::size_t done = 0;
  // Long reads go in parts of up to 256 bytes, the first after the command.
  bool first = true;
  do {
    const std::size_t part = std::min<std::size_t>(size - done, 256);
    std::size_t at = 0;
    if (first) {
      sent[0] = code;
      sent[1] = address.ta1;
      sent[2] = address.ta2;
      at = 3;
    }
    for (std::size_t i = 0; i < part; ++i) sent[at + i] = data.empty() ? 0xFF : data[done + i];
    button.bytes(std::span(sent).first(at + part), std::span(carried).first(at + part));
    if (data.empty()) std::copy_n(carried.begin() + static_cast<std::ptrdiff_t>(at), part, read.begin() + static_cast<std::ptrdiff_t>(done));
    done += part;
    first = false;
  } while (done < size);
}

// A command code, then `data` (none: `read.size()` bytes read into `read`).
void command(Selected& button, std::uint8_t code, std::span<const std::uint8_t> data, std::span<std::uint8_t> read) {
  std::array<std::uint8_t, 1 + 64> sent{code};
  std::array<std::uint8_t, 1 + 64> carried{};
  const std::size_t size = data.empty() ? read.size() : data.size();
  for (std::size_t i = 0; i < size; ++i) sent[1 + i] = data.empty() ? 0xFF : data[i];
  button.bytes(std::span(sent).first(1 + size), std::span(carried).first(1 + size));
  if (data.empty()) std::copy_n(carried.begin() + 1, size, read.begin());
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
  command(button, readmemorycommand, address, {}, {});
  return button.status();
}

Status readmemory(Selected& button, TargetAddress address, std::span<std::uint8_t> into) {
  command(button, readmemorycommand, address, {}, into);
  return button.status();
}

Status readpage(Selected& button, TargetAddress address, PageBuffer& buffer) {
  return readmemory(button, address, buffer);
}

Status writescratch(Selected& button, TargetAddress address, const PageBuffer& buffer) {
  return writescratch(button, address, std::span<const std::uint8_t>(buffer));
}

Status writescratch(Selected& button, TargetAddress address, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    command(button, writescratchcommand, address, {}, {});
  } else {
    std::array<std::uint8_t, 256> ignored;
    command(button, writescratchcommand, address, bytes, ignored);
  }
  return button.status();
}

Status readscratch(Selected& button, ScratchRead& read) {
  std::array<std::uint8_t, 3 + pagesize> bytes;
  command(button, readscratchcommand, {}, bytes);
  std::copy_n(bytes.begin(), 3, read.auth.begin());
  std::copy_n(bytes.begin() + 3, pagesize, read.data.begin());
  return button.status();
}

Status copyscratch(Selected& button, const AuthBytes& auth) {
  std::array<std::uint8_t, 1> ignored;
  command(button, copyscratchcommand, auth, ignored);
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
