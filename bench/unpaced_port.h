// The baseline the paced writes are measured against: the write as it was before pacing, a
// 1 microsecond spin from each write's own start, so time taken before a write is lost.
#pragma once

#include <ctime>

#include "platform/port/port.h"

class UnpacedPort final : public Port {
 public:
  explicit UnpacedPort(EmulatedPort& recorder, long long writeNanoseconds = 1000)
      : recorder_(recorder), writeNanoseconds_(writeNanoseconds) {}

  void write(std::uint8_t value) override {
    const long long begin = now();
    recorder_.write(value);
    while (now() - begin < writeNanoseconds_) {
    }
  }
  void writeZeroFromSignal() noexcept override { recorder_.writeZeroFromSignal(); }
  // Unpaced: the platform leaves the write's cost to the port.
  long long paceNanoseconds() const override { return 0; }

 private:
  static long long now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return time.tv_sec * 1'000'000'000LL + time.tv_nsec;
  }

  EmulatedPort& recorder_;
  long long writeNanoseconds_;
};

// Sleeps once, at a chosen write, before passing it on: a stall of the process in the middle
// of a pulse train, as a preemption would make one.
class StallingPort final : public Port {
 public:
  StallingPort(Port& inner, long long stallAtWrite, long long stallNanoseconds)
      : inner_(inner), stallAtWrite_(stallAtWrite), stallNanoseconds_(stallNanoseconds) {}

  void write(std::uint8_t value) override {
    if (++writes_ == stallAtWrite_) {
      const timespec stall{0, stallNanoseconds_};
      nanosleep(&stall, nullptr);
    }
    inner_.write(value);
  }
  void writeZeroFromSignal() noexcept override { inner_.writeZeroFromSignal(); }
  long long paceNanoseconds() const override { return inner_.paceNanoseconds(); }

 private:
  Port& inner_;
  long long stallAtWrite_;
  long long stallNanoseconds_;
  long long writes_ = 0;
};
