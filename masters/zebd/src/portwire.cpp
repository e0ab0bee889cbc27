// SPDX-License-Identifier: MIT
#include "zebd/portwire.h"

namespace zebd {

namespace {

using buslink::Status;

struct Token {
  Status status;
  std::string_view name;
};
constexpr Token tokens[] = {
    {Status::ok, "ok"},         {Status::nopresence, "nopresence"},   {Status::noanswer, "noanswer"},
    {Status::timedout, "timedout"}, {Status::notselected, "notselected"}, {Status::unsupported, "unsupported"},
    {Status::garbled, "garbled"}, {Status::fault, "fault"},
};

}  // namespace

std::string_view statustoken(Status status) {
  for (const Token& token : tokens)
    if (token.status == status) return token.name;
  return "fault";
}

Status statusfromtoken(std::string_view name) {
  for (const Token& token : tokens)
    if (token.name == name) return token.status;
  return Status::fault;
}

std::string_view speedtoken(buslink::Speed speed) { return speed == buslink::Speed::overdrive ? "overdrive" : "normal"; }

}  // namespace zebd
