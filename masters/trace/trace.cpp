// SPDX-License-Identifier: MIT
#include "trace/trace.h"

#include <cinttypes>

namespace trace {

Tracer::Tracer(buslink::Platform& backend, std::FILE* out, const std::string& title, Footer footer)
    : Tracer(nullptr, std::make_unique<TraceWriter>(out), title, std::move(footer)) {
  backend_ = &backend;
}

Tracer::Tracer(std::unique_ptr<buslink::Platform> backend, std::unique_ptr<TraceWriter> writer,
               const std::string& title, Footer footer)
    : owned_(std::move(backend)),
      backend_(owned_.get()),
      writer_(std::move(writer)),
      footer_(std::move(footer)),
      repeats_([this](const std::string& text) { writer_->line(text); }),
      link_(totals_, [this](const std::string& text) { repeats_.line(text); }),
      cycles_(totals_, [this](const CycleEvent& e) { link_.cycle(e); }) {
  writer_->line("bus trace of " + title);
}

Tracer::~Tracer() { finish(); }

std::uint8_t Tracer::in(std::uint16_t address) {
  const std::uint8_t value = backend_->in(address);
  cycles_.in(address, value);
  return value;
}

void Tracer::out(std::uint16_t address, std::uint8_t value) {
  backend_->out(address, value);
  cycles_.out(address, value);
}

void Tracer::maskinterrupts() {
  cycles_.maskinterrupts();
  writer_->hold(true);
  backend_->maskinterrupts();
}

void Tracer::unmaskinterrupts() {
  backend_->unmaskinterrupts();
  writer_->hold(false);
}

void Tracer::finish() {
  if (finished_) return;
  finished_ = true;
  writer_->hold(false);
  link_.flush();
  repeats_.flush();
  char text[256];
  std::snprintf(text, sizeof text,
                "totals: %" PRIu64 " slot cycles, %" PRIu64 " resets, %" PRIu64 " bytes, %" PRIu64
                " speed toggles, %" PRIu64 " slot cycles without an answer",
                totals_.slotcycles, totals_.resets, totals_.bytes, totals_.toggles, totals_.unanswered);
  writer_->line(text);
  if (footer_) writer_->line(footer_());
}

}  // namespace trace
