#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/port/port.h"

namespace {

long long elapsed(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
}

}  // namespace

EmulatedPort::EmulatedPort(long long writeNanoseconds, std::function<long long()> now)
    : writeNanoseconds_(writeNanoseconds), now_(std::move(now)) {
  clock_gettime(CLOCK_MONOTONIC, &start_);
  if (now_) startNanoseconds_ = now_();
}

long long EmulatedPort::nowNanoseconds() const {
  return now_ ? now_() - startNanoseconds_ : elapsed(start_);
}

void EmulatedPort::write(std::uint8_t value) {
  const long long begun = nowNanoseconds();
  takeSignalZero();
  if (ring_ != nullptr && value != recordedValue_) record(begun, value);
  value_ = value;
  ++writes_;
  while (nowNanoseconds() - begun < writeNanoseconds_) {
  }
}

// clock_gettime and lock-free atomics are async-signal-safe; nothing here allocates. A zero
// that lands inside a write, before its store, is recorded no earlier than that write's edge
// and holds the record at 0 until the next write, a write or so longer than the line was.
void EmulatedPort::writeZeroFromSignal() noexcept {
  value_ = 0;
  if (signalZeroNoted_.load(std::memory_order_acquire)) return;
  signalZeroNanoseconds_.store(nowNanoseconds(), std::memory_order_relaxed);
  signalZeroNoted_.store(true, std::memory_order_release);
}

void EmulatedPort::takeSignalZero() {
  if (!signalZeroNoted_.load(std::memory_order_acquire)) return;
  if (ring_ != nullptr && recordedValue_ != 0)
    record(std::max(signalZeroNanoseconds_.load(std::memory_order_relaxed), recordedNanoseconds_),
           0);
  signalZeroNoted_.store(false, std::memory_order_release);
}

// A full ring counts the edge as lost; the record's value moves on all the same, so what
// follows is recorded as the line did it and the count is of edges, not of runs of them.
void EmulatedPort::record(long long nanoseconds, std::uint8_t value) {
  ring_->put({nanoseconds, value});
  recordedValue_ = value;
  recordedNanoseconds_ = nanoseconds;
}

void EmulatedPort::recordInto(EdgeRing& ring) {
  ring_ = &ring;
  record(nowNanoseconds(), value_);
}

void EmulatedPort::startRecording(std::size_t reserve) {
  ring_ = nullptr;  // the old ring goes; nothing may put an edge into it meanwhile
  ownRing_ = std::make_unique<EdgeRing>(reserve);
  edges_.clear();
  edges_.reserve(ownRing_->capacity());
  recordInto(*ownRing_);
}

const std::vector<EmulatedPort::Edge>& EmulatedPort::edges() {
  takeSignalZero();
  if (!ownRing_) return edges_;
  ownRing_->takeInto(edges_);
  // A measurement on a record with gaps would be wrong without a sign of it.
  if (const long long lost = ownRing_->lost(); lost > 0)
    throw std::length_error("the emulated port's record lost " + std::to_string(lost) +
                            " edges: more came between two readings than startRecording's room");
  return edges_;
}
