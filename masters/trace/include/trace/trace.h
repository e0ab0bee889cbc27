// SPDX-License-Identifier: MIT
// The bus traffic trace: a platform that forwards every register access to the
// backend it wraps and decodes the adapter cycles it sees into readable lines.
// It knows nothing of the library's state, so it reads hardware as well as the model.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "zebkit/buslink/platform.h"
#include "trace/cycles.h"
#include "trace/link.h"
#include "trace/repeats.h"
#include "trace/totals.h"
#include "trace/writer.h"

namespace trace {

class Tracer final : public buslink::Platform {
 public:
  // A line of the backend's own after the totals (the simulated bus: its bus time); empty for none.
  using Footer = std::function<std::string()>;

  // The trace goes to `out`, which stays the caller's.
  Tracer(buslink::Platform& backend, std::FILE* out, const std::string& title, Footer footer = {});
  Tracer(std::unique_ptr<buslink::Platform> backend, std::unique_ptr<TraceWriter> writer, const std::string& title,
         Footer footer = {});
  ~Tracer() override;
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  std::uint8_t in(std::uint16_t address) override;
  void out(std::uint16_t address, std::uint8_t value) override;
  bool interruptsenabled() override { return backend_->interruptsenabled(); }
  void maskinterrupts() override;
  void unmaskinterrupts() override;
  void spin(std::uint64_t iterations) override { backend_->spin(iterations); }

  // Pending lines and the run totals, once; the destructor does it when nobody did.
  void finish();
  const TraceTotals& totals() const { return totals_; }

 private:
  std::unique_ptr<buslink::Platform> owned_;
  buslink::Platform* backend_;
  std::unique_ptr<TraceWriter> writer_;
  Footer footer_;
  bool finished_ = false;
  TraceTotals totals_;
  RepeatFilter repeats_;
  LinkDecoder link_;
  CycleDecoder cycles_;
};

}  // namespace trace
