// Sleeps once, at a chosen write, before passing it on: a stall of the process in the middle
// of a calibration, as a long preemption or a page-in would make one.
#pragma once

#include <ctime>

#include "platform/port/port.h"

class StallingPort final : public Port {
 public:
  StallingPort(Port& inner, long long stallAtWrite, long long stallNanoseconds)
      : inner_(inner), stallAtWrite_(stallAtWrite), stallNanoseconds_(stallNanoseconds) {}

  void write(std::uint8_t value) override {
    if (++writes_ == stallAtWrite_) {
      const timespec stall{static_cast<time_t>(stallNanoseconds_ / 1'000'000'000),
                           static_cast<long>(stallNanoseconds_ % 1'000'000'000)};
      nanosleep(&stall, nullptr);
    }
    inner_.write(value);
  }
  void writeZeroFromSignal() noexcept override { inner_.writeZeroFromSignal(); }
  long long writeNanoseconds() const override { return inner_.writeNanoseconds(); }

 private:
  Port& inner_;
  long long stallAtWrite_;
  long long stallNanoseconds_;
  long long writes_ = 0;
};
