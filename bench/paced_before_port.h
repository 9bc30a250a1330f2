// The paced write as it was before flashes were kept whole, for the benchmark's side-by-side
// rows only: every write that comes behind its deadline goes at once, lit or dark, and a train
// more than 20 ms behind starts afresh. The platform leaves this port unpaced; the benchmark
// machine restarts its train where the platform restarted the old one (every clock read, and
// each install before a row), and its clock reads are taken as they come.
#pragma once

#include "platform/port/port.h"
#include "platform/port/write_pacer.h"

class PacedBeforePort final : public Port {
 public:
  static constexpr long long restartBehindNanoseconds = 20'000'000;

  explicit PacedBeforePort(Port& recorder, long long paceNanoseconds = 1000)
      : recorder_(recorder), pace_(paceNanoseconds) {}

  void write(std::uint8_t value) override {
    if (!running_) {
      deadline_ = clock_.nanoseconds();
      running_ = true;
    }
    recorder_.write(value);
    deadline_ += pace_;
    long long now = clock_.nanoseconds();
    if (now - deadline_ > restartBehindNanoseconds) {
      deadline_ = now;
      return;
    }
    while (now < deadline_) now = clock_.nanoseconds();
  }
  void writeZeroFromSignal() noexcept override { recorder_.writeZeroFromSignal(); }
  long long paceNanoseconds() const override { return 0; }

  void restart() { running_ = false; }

 private:
  Port& recorder_;
  long long pace_;
  MonotonicPaceClock clock_;
  long long deadline_ = 0;
  bool running_ = false;
};
