// The parallel port's data register, and the two in-memory ports every test and tool uses.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "platform/port/edge_ring.h"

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
// of value with its time, into a ring that another thread empties (edge_ring.h) or into a
// record of its own that the writing thread reads.
class EmulatedPort final : public Port {
 public:
  using Edge = RecordedEdge;

  // `now`, where given, is the clock in nanoseconds that the writes are timed and recorded
  // on (a test's); otherwise CLOCK_MONOTONIC.
  explicit EmulatedPort(long long writeNanoseconds = 1000, std::function<long long()> now = {});
  void write(std::uint8_t value) override;
  void writeZeroFromSignal() noexcept override;
  long long writeNanoseconds() const override { return writeNanoseconds_; }

  // Puts every change of value from now on into `ring`, the value held first, each with its
  // time since the port was made. The thread that writes the port is the ring's writer.
  void recordInto(EdgeRing& ring);
  // Puts a zero written from a signal handler since the last write into the record. Every
  // write does; the writing thread calls it after its last one, before the record's last
  // reading.
  void takeSignalZero();

  // A record the port keeps itself, read on the writing thread: room for `reserve` edges
  // between two readings is set aside, so recording never allocates on the pulse path.
  void startRecording(std::size_t reserve = 1 << 20);
  // Every change since startRecording, a zero written from a signal handler among them;
  // throws std::length_error once more came between two readings than the room held.
  const std::vector<Edge>& edges();
  std::uint8_t value() const { return value_; }
  long long writes() const { return writes_; }
  long long nowNanoseconds() const;

 private:
  void record(long long nanoseconds, std::uint8_t value);

  long long writeNanoseconds_;
  std::function<long long()> now_;
  timespec start_{};
  long long startNanoseconds_ = 0;  // on now_, where given
  volatile std::uint8_t value_ = 0;
  long long writes_ = 0;
  EdgeRing* ring_ = nullptr;           // where changes go; null while not recording
  std::uint8_t recordedValue_ = 0;     // the last value put in the record
  long long recordedNanoseconds_ = 0;  // and its time
  std::unique_ptr<EdgeRing> ownRing_;  // startRecording's
  std::vector<Edge> edges_;            // what edges() took from it

  // A zero written from a signal handler, and when. The handler may have interrupted a write
  // in the middle of putting an edge into the record, so it leaves the record alone and notes
  // the zero here; the next write or takeSignalZero puts it in. Only the first zero since
  // then counts: nothing wrote the line between it and any later one.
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
