#include <algorithm>

#include "platform/port/port.h"

namespace {

long long elapsed(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
}

}  // namespace

EmulatedPort::EmulatedPort(long long writeNanoseconds) : writeNanoseconds_(writeNanoseconds) {
  clock_gettime(CLOCK_MONOTONIC, &start_);
}

long long EmulatedPort::nowNanoseconds() const {
  return elapsed(start_);
}

void EmulatedPort::write(std::uint8_t value) {
  const long long begun = elapsed(start_);
  takeSignalZero();
  if (recording_ && value != recordedValue_) {
    edges_.push_back({begun, value});
    recordedValue_ = value;
  }
  value_ = value;
  ++writes_;
  while (elapsed(start_) - begun < writeNanoseconds_) {
  }
}

// clock_gettime and lock-free atomics are async-signal-safe; nothing here allocates. A zero
// that lands inside a write, before its store, is recorded no earlier than that write's edge
// and holds the record at 0 until the next write, a write or so longer than the line was.
void EmulatedPort::writeZeroFromSignal() noexcept {
  value_ = 0;
  if (signalZeroNoted_.load(std::memory_order_acquire)) return;
  signalZeroNanoseconds_.store(elapsed(start_), std::memory_order_relaxed);
  signalZeroNoted_.store(true, std::memory_order_release);
}

void EmulatedPort::takeSignalZero() {
  if (!signalZeroNoted_.load(std::memory_order_acquire)) return;
  if (recording_ && recordedValue_ != 0) {
    const long long noted = signalZeroNanoseconds_.load(std::memory_order_relaxed);
    edges_.push_back({edges_.empty() ? noted : std::max(noted, edges_.back().nanoseconds), 0});
    recordedValue_ = 0;
  }
  signalZeroNoted_.store(false, std::memory_order_release);
}

const std::vector<EmulatedPort::Edge>& EmulatedPort::edges() {
  takeSignalZero();
  return edges_;
}

void EmulatedPort::startRecording(std::size_t reserve) {
  edges_.clear();
  edges_.reserve(reserve);
  recordedValue_ = value_;
  edges_.push_back({elapsed(start_), recordedValue_});
  recording_ = true;
}
