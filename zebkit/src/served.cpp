// SPDX-License-Identifier: MIT
// Operations on a served bus: each one request to the server, which runs it whole.
#include "state.h"

namespace zebkit::detail {

namespace {

// Carries an operation to the bus server as one JSON request and brings its answer back. Callers
// build the request with servedrequest, add fields such as the page or the data, send it through
// runserved and unpack returned bytes with servedbytes; servedhex encodes the bytes going out. A
// failure the server reports becomes an Error, its kind found by comparing the server's word with
// kindname.
std::optional<ErrorKind> kindof(std::string_view name) {
  for (const ErrorKind kind : {ErrorKind::busunavailable, ErrorKind::noadapter, ErrorKind::notfound,
                               ErrorKind::stoppedanswering, ErrorKind::readbackdiffers, ErrorKind::wrongfamily,
                               ErrorKind::badargument, ErrorKind::ended, ErrorKind::savefailed})
    if (kindname(kind) == name) return kind;
  return std::nullopt;
}

}  // namespace

nlohmann::json runserved(buslink::ServedBus& served, nlohmann::json request) {
  try {
    return served.run(std::move(request));
  } catch (const buslink::ServedError& error) {
    // A server gone, or one that failed in itself, is the bus's failure, never a button's.
    throw Error(kindof(error.kind()).value_or(ErrorKind::busunavailable), error.what());
  }
}

nlohmann::json servedrequest(const Handle& handle, std::string_view op) {
  return {{"op", op}, {"rom", servedhex(handle.rom.bytes())}, {"port", handle.session->number}};
}

std::string servedhex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    // High digit first: 3Ch gives 3 from the shift and C from the mask, so the text grows by "3C".
    // servedbytes reads the pairs in the same order.
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

std::vector<std::uint8_t> servedbytes(const nlohmann::json& reply, const char* field, std::size_t count) {
  const auto found = reply.find(field);
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::vector<std::uint8_t> bytes;
  // The length must match exactly, 64 digits for 32 bytes, which also keeps the index 2 * i + 1
  // inside the text.
  if (found != reply.end() && found->is_string() && found->get_ref<const std::string&>().size() == count * 2) {
    const std::string& text = found->get_ref<const std::string&>();
    for (std::size_t i = 0; i < count; ++i) {
      const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
      // Stopping early leaves fewer than count bytes, so a bad digit ends in the same
      // busunavailable error below as a missing field or a wrong length.
      if (high < 0 || low < 0) break;
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
  }
  if (bytes.size() != count)
    throw Error(ErrorKind::busunavailable, std::string("the bus server's reply has no ") + std::to_string(count) +
                                               " bytes of \"" + field + "\"");
  return bytes;
}

}  // namespace zebkit::detail
