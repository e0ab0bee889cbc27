// SPDX-License-Identifier: MIT
// The bus traffic trace for a master that is not a KT8030 (the serial master): a port that
// forwards every call to the port it wraps and decodes resets and slots into the same
// transaction lines as the register-level trace.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "zebkit/buslink/port.h"
#include "trace/repeats.h"
#include "trace/totals.h"
#include "trace/transactions.h"
#include "trace/writer.h"

namespace trace {

class PortTracer final : public buslink::Port {
 public:
  using Footer = std::function<std::string()>;

  // `where` names the port in the trace's second line.
  PortTracer(std::unique_ptr<buslink::Port> port, std::unique_ptr<trace::TraceWriter> writer, const std::string& title,
             const std::string& where, Footer footer = {});
  ~PortTracer() override;
  PortTracer(const PortTracer&) = delete;
  PortTracer& operator=(const PortTracer&) = delete;

  buslink::Status open() override;
  buslink::Status close() override;
  buslink::Status quickclose() override;
  buslink::Status reset() override;
  buslink::Slot bitslot(std::uint8_t bit) override;
  std::uint8_t byteslot(std::uint8_t value, buslink::Status* status = nullptr) override;
  buslink::SearchStep searchstep(std::uint8_t preferred) override;
  // Passed on whole, so that a master that batches its slots does so under a trace too;
  // traced slot by slot after.
  buslink::Status byteslots(std::span<const std::uint8_t> sent, std::span<std::uint8_t> carried) override;
  buslink::Status searchpass(std::uint64_t preferred, buslink::SearchSteps& steps, int& made) override;
  bool canswitchspeed() const override { return port_->canswitchspeed(); }
  buslink::Status setspeed(buslink::Speed speed) override;
  buslink::Speed speed() const override { return port_->speed(); }

  // Pending lines and the totals, once; the destructor does it when nobody did.
  void finish();

 private:
  // The close's line, after the wrapped port's close: `status` is what it said.
  buslink::Status closed(buslink::Status status);
  void slot(std::uint8_t written, std::uint8_t read, buslink::Status status);
  void line(const std::string& text) { repeats_.line(text); }

  std::unique_ptr<buslink::Port> port_;
  std::unique_ptr<trace::TraceWriter> writer_;
  Footer footer_;
  bool finished_ = false;
  trace::TraceTotals totals_;
  trace::RepeatFilter repeats_;
  trace::TransactionDecoder transactions_;
};

}  // namespace trace
