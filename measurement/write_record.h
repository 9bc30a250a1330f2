// A port that passes every write on and notes when each change of value began, on the clock
// the edges are timed on: the record a timing check judges, of any port (the emulated one or
// the one LUMITAKT_PORT names). Its room is set aside and touched before the run, so noting an
// edge on the pulse path takes one clock read and no allocation, page fault, lock or system
// call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/port/edge_clock.h"
#include "platform/port/port.h"

class WriteRecord final : public Port {
 public:
  WriteRecord(Port& port, EdgeClock& clock) : port_(port), clock_(clock) {}

  void write(std::uint8_t value) override;
  void writeZeroFromSignal() noexcept override { port_.writeZeroFromSignal(); }
  long long writeNanoseconds() const override { return port_.writeNanoseconds(); }

  // Starts a record with room for `room` changes, the value held first (as EmulatedPort's
  // record has it); a change beyond the room is counted as lost.
  void start(std::size_t room);
  std::span<const EmulatedPort::Edge> edges() const { return {edges_.data(), recorded_}; }
  long long lost() const { return lost_; }

 private:
  Port& port_;
  EdgeClock& clock_;
  std::vector<EmulatedPort::Edge> edges_;  // every entry written once before the run
  std::size_t recorded_ = 0;
  std::uint8_t value_ = 0;
  long long lost_ = 0;
};
