// A port that passes every write on and puts each change of value, with when its write began
// on the clock the edges are timed on, into a ring that another thread empties (edge_ring.h):
// the record a timing check judges, of any port (the emulated one or the one LUMITAKT_PORT
// names). Noting an edge on the pulse path takes one clock read and no allocation, lock,
// system call or wake-up, so the record leaves the edges where they would have been.
#pragma once

#include <cstdint>

#include "platform/port/edge_clock.h"
#include "platform/port/edge_ring.h"
#include "platform/port/port.h"

class WriteRecord final : public Port {
 public:
  WriteRecord(Port& port, EdgeClock& clock) : port_(port), clock_(clock) {}

  void write(std::uint8_t value) override;
  void writeZeroFromSignal() noexcept override { port_.writeZeroFromSignal(); }
  long long writeNanoseconds() const override { return port_.writeNanoseconds(); }

  // Puts the value held and then every change into `ring`, the writing thread its writer;
  // null stops.
  void recordInto(EdgeRing* ring);

 private:
  Port& port_;
  EdgeClock& clock_;
  EdgeRing* ring_ = nullptr;
  std::uint8_t value_ = 0;
};
