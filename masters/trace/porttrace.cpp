// SPDX-License-Identifier: MIT
#include "trace/porttrace.h"

#include <cinttypes>
#include <cstdio>

namespace trace {

using buslink::Status;

PortTracer::PortTracer(std::unique_ptr<buslink::Port> port, std::unique_ptr<trace::TraceWriter> writer,
                       const std::string& title, const std::string& where, Footer footer)
    : port_(std::move(port)),
      writer_(std::move(writer)),
      footer_(std::move(footer)),
      repeats_([this](const std::string& text) { writer_->line(text); }),
      transactions_(totals_, [this](const std::string& text) { repeats_.line(text); }) {
  writer_->line("bus trace of " + title);
  writer_->line(where);
}

PortTracer::~PortTracer() { finish(); }

Status PortTracer::open() {
  transactions_.end();
  const Status status = port_->open();
  line(status == Status::ok ? "master open: answers time slots"
                            : "master open: " + std::string(buslink::statusname(status)));
  return status;
}

Status PortTracer::close() {
  transactions_.end();
  return closed(port_->close());
}

Status PortTracer::quickclose() {
  transactions_.end();
  return closed(port_->quickclose());
}

Status PortTracer::closed(Status status) {
  line(status == Status::ok ? "master close" : "master close: " + std::string(buslink::statusname(status)));
  return status;
}

Status PortTracer::reset() {
  transactions_.end();
  const Status status = port_->reset();
  ++totals_.resets;
  line(status == Status::ok           ? "reset: presence"
       : status == Status::nopresence ? "reset: no presence"
                                      : "reset: " + std::string(buslink::statusname(status)));
  transactions_.start();
  return status;
}

void PortTracer::slot(std::uint8_t written, std::uint8_t read, Status status) {
  ++totals_.slotcycles;
  if (status != Status::ok) ++totals_.unanswered;
  transactions_.bit(written, read, status != Status::ok);
}

buslink::Slot PortTracer::bitslot(std::uint8_t bit) {
  const buslink::Slot made = port_->bitslot(bit);
  slot(bit != 0 ? 1 : 0, made.bit, made.status);
  return made;
}

std::uint8_t PortTracer::byteslot(std::uint8_t value, Status* status) {
  Status got = Status::ok;
  const std::uint8_t read = port_->byteslot(value, &got);
  for (int i = 0; i < 8; ++i) slot((value >> i) & 1, (read >> i) & 1, got);
  if (status != nullptr) *status = got;
  return read;
}

buslink::SearchStep PortTracer::searchstep(std::uint8_t preferred) {
  const buslink::SearchStep step = port_->searchstep(preferred);
  slot(1, step.bit, step.status);
  slot(1, step.complement, step.status);
  slot(step.direction, step.direction, step.status);
  return step;
}

Status PortTracer::byteslots(std::span<const std::uint8_t> sent, std::span<std::uint8_t> carried) {
  const Status got = port_->byteslots(sent, carried);
  for (std::size_t i = 0; i < sent.size(); ++i)
    for (int bit = 0; bit < 8; ++bit) slot((sent[i] >> bit) & 1, (carried[i] >> bit) & 1, got);
  return got;
}

Status PortTracer::searchpass(std::uint64_t preferred, buslink::SearchSteps& steps, int& made) {
  const Status command = port_->searchpass(preferred, steps, made);
  // No button drives the bus during a ROM command: its slots read what they wrote.
  for (int bit = 0; bit < 8; ++bit) {
    const std::uint8_t written = (buslink::searchromcommand >> bit) & 1;
    slot(written, written, command);
  }
  for (int i = 0; i < made; ++i) {
    const buslink::SearchStep& step = steps[i];
    slot(1, step.bit, step.status);
    slot(1, step.complement, step.status);
    slot(step.direction, step.direction, step.status);
  }
  return command;
}

Status PortTracer::setspeed(buslink::Speed speed) {
  const Status status = port_->setspeed(speed);
  const char* name = speed == buslink::Speed::overdrive ? "overdrive" : "normal";
  line(std::string("speed switch to ") + name + (status == Status::ok ? "" : ": " + std::string(buslink::statusname(status))));
  return status;
}

void PortTracer::finish() {
  if (finished_) return;
  finished_ = true;
  transactions_.end();
  repeats_.flush();
  char text[256];
  std::snprintf(text, sizeof text,
                "totals: %" PRIu64 " slots, %" PRIu64 " resets, %" PRIu64 " bytes, %" PRIu64 " slots that failed",
                totals_.slotcycles, totals_.resets, totals_.bytes, totals_.unanswered);
  writer_->line(text);
  if (footer_) writer_->line(footer_());
}

}  // namespace trace
