// SPDX-License-Identifier: MIT
/// @file
/// One bus: its ports, and for KT8030 adapters the platform and the calibration they share.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "zebkit/export.h"
#include "zebkit/buslink/platform.h"
#include "zebkit/buslink/types.h"
#include "zebkit/buslink/delay.h"
#include "zebkit/buslink/kt8030.h"
#include "zebkit/buslink/port.h"

/// The bus library: the link layer of a ZEB bus master, the search and the selection.
namespace buslink ZEBKIT_EXPORT {

/// One bus: the masters on its ports 1 to 3, which it owns. A link is used from one thread
/// at a time: its ports share the platform (or whatever their master shares). Two links,
/// on two platforms, may run on two threads.
class Link {
 public:
  /// KT8030 adapters at the three table addresses (LPT1 to LPT3) of `platform`, which is
  /// not owned and must outlive the link.
  explicit Link(Platform& platform);
  /// The ports of other masters, port 1 first; a null entry is a port number with no
  /// master behind it.
  explicit Link(std::vector<std::unique_ptr<Port>> ports);
  ~Link();
  // Ports point into the link.
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  /// How many ports: 1 to ports() are valid.
  std::size_t ports() const { return platform_ ? kt8030_.size() : others_.size(); }
  /// Port n, or null outside 1 to ports() and for a port number with no master; the link
  /// owns it.
  Port* port(std::size_t n);
  /// The KT8030 link's delays (its calibration), or null for a link of other masters.
  Delays* delays() { return delays_ ? &*delays_ : nullptr; }

 private:
  Platform* platform_ = nullptr;
  std::optional<Delays> delays_;
  std::array<std::optional<Kt8030Port>, 3> kt8030_;
  std::vector<std::unique_ptr<Port>> others_;
};

}  // namespace buslink
