// SPDX-License-Identifier: MIT
// What the benchmarks load the machine and the bus with.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "zebkit/buslink/types.h"
#include "sim/busfile.h"

namespace bench {

// Keeps every core busy with ordinary-priority work while it lives.
class Load {
 public:
  Load() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
      workers_.emplace_back([this] {
        volatile std::uint64_t sink = 0;
        while (!stop_.load(std::memory_order_relaxed)) sink = sink + 1;
      });
    }
  }
  ~Load() {
    stop_ = true;
    for (auto& worker : workers_) worker.join();
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> workers_;
};

// `count` devices with random serials, of families without exercises, so a survey lists
// them and does nothing more; the same for the same seed.
inline nlohmann::json romonlydevices(int count, std::uint32_t seed) {
  std::mt19937 random(seed);
  nlohmann::json devices = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    buslink::RomData rom{};
    for (auto& byte : rom) byte = static_cast<std::uint8_t>(random());
    rom[0] = static_cast<std::uint8_t>(0x10 + i);
    devices.push_back({{"rom", sim::romtext(rom)}});
  }
  return devices;
}

}  // namespace bench
