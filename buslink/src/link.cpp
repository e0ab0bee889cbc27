// SPDX-License-Identifier: MIT
#include "zebkit/buslink/link.h"

namespace buslink {

Link::Link(Platform& platform) : platform_(&platform) {
  delays_.emplace(platform);
  for (std::size_t i = 0; i < kt8030_.size(); ++i) kt8030_[i].emplace(*delays_, porttable[i]);
}

Link::Link(std::vector<std::unique_ptr<Port>> ports) : others_(std::move(ports)) {}

Link::~Link() = default;

Port* Link::port(std::size_t n) {
  if (n < 1 || n > ports()) return nullptr;
  if (platform_) return &*kt8030_[n - 1];
  return others_[n - 1].get();
}

}  // namespace buslink
