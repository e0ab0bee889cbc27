// SPDX-License-Identifier: MIT
// The saved text of a bus file, kept in pieces: each device entry's own text between the
// text of everything else, so a save encodes only the devices that changed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace sim {

class BusText {
 public:
  // Joined, the pieces are document.dump(2) and a line end.
  explicit BusText(const nlohmann::json& document);
  // The pieces point into the object itself.
  BusText(const BusText&) = delete;
  BusText& operator=(const BusText&) = delete;

  // Device entries are numbered in document order: ports as listed, each port's devices as listed.
  std::size_t devicecount() const { return devices_.size(); }
  // The entry of device `index` has become `entry`.
  void setdevice(std::size_t index, const nlohmann::json& entry);
  const std::vector<std::string_view>& pieces() const { return pieces_; }

 private:
  void render(const nlohmann::json& value, std::size_t indent, int role);
  void link();

  std::vector<std::string> rest_;     // around the devices: one more than there are devices
  std::vector<std::string> devices_;
  std::vector<std::size_t> indents_;  // each device entry's indentation
  std::vector<std::string_view> pieces_;
};

// Whether value.dump(2) takes at most `limit` bytes, found without building it.
bool fitsdump(const nlohmann::json& value, std::size_t limit);

}  // namespace sim
