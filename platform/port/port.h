// The parallel port's data register, and the two in-memory ports every test and tool uses.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

class Port {
 public:
  virtual ~Port() = default;
  // One real write of the data register, every time: the calibration times them.
  virtual void write(std::uint8_t value) = 0;
  // Writes 0 from a signal handler: async-signal-safe, never allocates, never throws.
  virtual void writeZeroFromSignal() noexcept = 0;
  // What one write took when the port was opened (see write_cost.h); 0 where nothing was
  // timed.
  virtual long long writeNanoseconds() const = 0;
};

// Stands in for a real port: a write spins ~1 microsecond, as an I/O cycle on real hardware
// costs, so calibration and pass counts mean what they mean there. It can record every change
// of value with its time.
class EmulatedPort final : public Port {
 public:
  struct Edge {
    long long nanoseconds;  // since the port was made
    std::uint8_t value;
  };

  explicit EmulatedPort(long long writeNanoseconds = 1000);
  void write(std::uint8_t value) override;
  void writeZeroFromSignal() noexcept override;
  long long writeNanoseconds() const override { return writeNanoseconds_; }

  // Keeps every change of value from now on; `reserve` edges are set aside so that recording
  // does not allocate on the pulse path until that many have been seen.
  void startRecording(std::size_t reserve = 1 << 20);
  // Every change so far, a zero written from a signal handler among them.
  const std::vector<Edge>& edges();
  // Empties the record and keeps its room: a consumer that takes the edges at every poll
  // (between periods) records a run of any length without allocating on the pulse path.
  void forgetEdges() { edges_.clear(); }
  std::uint8_t value() const { return value_; }
  long long writes() const { return writes_; }
  long long nowNanoseconds() const;

 private:
  long long writeNanoseconds_;
  timespec start_{};
  volatile std::uint8_t value_ = 0;
  std::uint8_t recordedValue_ = 0;  // the last value in the record
  long long writes_ = 0;
  bool recording_ = false;
  std::vector<Edge> edges_;

  // A zero written from a signal handler, and when. The handler may have interrupted a write
  // in the middle of appending to the record, so it leaves the record alone and notes the
  // zero here; the next write or look at the record takes it in. Only the first zero since
  // then counts: nothing wrote the line between it and any later one.
  void takeSignalZero();
  static_assert(std::atomic<bool>::is_always_lock_free &&
                std::atomic<long long>::is_always_lock_free);  // so a handler may store them
  std::atomic<bool> signalZeroNoted_ = false;
  std::atomic<long long> signalZeroNanoseconds_ = 0;
};

// Keeps every write in order, for tests that count writes.
class RecordingPort final : public Port {
 public:
  void write(std::uint8_t value) override { writes_.push_back(value); }
  void writeZeroFromSignal() noexcept override {}
  long long writeNanoseconds() const override { return 0; }
  const std::vector<std::uint8_t>& writes() const { return writes_; }
  void clear() { writes_.clear(); }

 private:
  std::vector<std::uint8_t> writes_;
};
