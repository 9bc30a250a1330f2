// Writes the trace on a thread of its own, so that neither formatting nor a slow file (a full
// pipe, a busy disk) ever holds up an edge of the run it records. The poll only hands over the
// edges since the last one.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/port/port.h"
#include "tools/headless/vcd_trace.h"

class TraceWriter {
 public:
  // Edges waiting beyond this hold up the next hand-over until the file has taken some: the
  // record stays bounded, and nothing of it is lost.
  static constexpr std::size_t mostWaitingEdges = 1 << 20;

  explicit TraceWriter(VcdTrace& trace);
  ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  void handOver(const std::vector<EmulatedPort::Edge>& edges);
  // Returns once every edge handed over is in the trace, and ends the thread.
  void finish();

 private:
  void writeUntilFinished();

  VcdTrace& trace_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<EmulatedPort::Edge> waiting_;
  bool finishing_ = false;
  std::thread thread_;
};
