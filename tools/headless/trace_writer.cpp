/*
 * Edges pass from the caller's thread to the writer thread through one vector under a mutex, and
 * one condition variable signals both room and work.
 */
#include "tools/headless/trace_writer.h"

#include <utility>

TraceWriter::TraceWriter(VcdTrace& trace) : trace_(trace) {
  waiting_.reserve(1 << 12);
  thread_ = std::thread([this] { writeUntilFinished(); });
}

TraceWriter::~TraceWriter() {
  finish();
}

void TraceWriter::handOver(const std::vector<EmulatedPort::Edge>& edges) {
  if (edges.empty()) return;
  std::unique_lock lock(mutex_);
  // The size is tested before the batch goes in, so the last batch admitted may overshoot the
  // limit.
  changed_.wait(lock, [this] { return waiting_.size() < mostWaitingEdges; });
  waiting_.insert(waiting_.end(), edges.begin(), edges.end());
  changed_.notify_all();
}

void TraceWriter::finish() {
  {
    const std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TraceWriter::writeUntilFinished() {
  std::vector<EmulatedPort::Edge> taken;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return finishing_ || !waiting_.empty(); });
      // Empty here means finishing, so edges still waiting are written first.
      if (waiting_.empty()) return;
      taken.swap(waiting_);
    }
    // Wakes a hand-over held up by the limit.
    changed_.notify_all();
    trace_.append(taken);
    taken.clear();
  }
}
