// Empties an EdgeRing on a thread of its own, at a period of its own (an absolute deadline on
// CLOCK_MONOTONIC each time), and hands what it took to a sink: the file of a trace, a check
// of the timing. The thread that writes the port never wakes it (only the finish does, once),
// and the sink's pace (a full pipe, a busy disk) never holds up an edge: at worst the ring
// fills and counts what it lost.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/port/edge_ring.h"

class EdgeDrain {
 public:
  // At 500 Hz a period brings some 50 edges; waking 20 times a second costs the CPU nothing
  // to speak of, and a ring of 1 << 16 edges then has a minute to spare.
  static constexpr long long defaultPeriodNanoseconds = 50'000'000;
  using Sink = std::function<void(const std::vector<RecordedEdge>&)>;

  EdgeDrain(EdgeRing& ring, Sink sink, long long periodNanoseconds = defaultPeriodNanoseconds);
  ~EdgeDrain();
  EdgeDrain(const EdgeDrain&) = delete;
  EdgeDrain& operator=(const EdgeDrain&) = delete;

  // Returns once every edge put in the ring before the call is in the sink, and ends the
  // thread.
  void finish();

 private:
  void drainUntilFinished();

  EdgeRing& ring_;
  Sink sink_;
  std::chrono::nanoseconds period_;
  std::mutex mutex_;
  std::condition_variable finishAsked_;
  bool finishing_ = false;
  std::thread thread_;
};
