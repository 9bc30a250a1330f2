#include "platform/port.h"

namespace {

long long elapsed(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
}

}  // namespace

EmulatedPort::EmulatedPort(long long paceNanoseconds) : paceNanoseconds_(paceNanoseconds) {
  clock_gettime(CLOCK_MONOTONIC, &start_);
}

long long EmulatedPort::nowNanoseconds() const {
  return elapsed(start_);
}

void EmulatedPort::write(std::uint8_t value) {
  if (recording_ && value != recordedValue_) {
    edges_.push_back({elapsed(start_), value});
    recordedValue_ = value;
  }
  value_ = value;
  ++writes_;
}

// The record is left alone: the handler may have interrupted a write in the middle of
// appending to it. The orderly end that follows writes 0 again, and that write is recorded.
void EmulatedPort::writeZeroFromSignal() noexcept {
  value_ = 0;
}

void EmulatedPort::startRecording(std::size_t reserve) {
  edges_.clear();
  edges_.reserve(reserve);
  recordedValue_ = value_;
  edges_.push_back({elapsed(start_), recordedValue_});
  recording_ = true;
}
