/*
 * Joins the port's ring to the trace through the drain, and ends them in that order.
 */
#include "tools/headless/trace_recording.h"

TraceRecording::TraceRecording(OutputFile& file, EmulatedPort& port, std::size_t bufferEdges,
                               long long drainPeriodNanoseconds)
    : port_(port),
      trace_(file),
      ring_(bufferEdges),
      drain_(
          ring_, [this](const std::vector<RecordedEdge>& edges) { trace_.append(edges); },
          drainPeriodNanoseconds) {
  port_.recordInto(ring_);
}

long long TraceRecording::finish() {
  port_.takeSignalZero();
  drain_.finish();
  // Only after the drain has finished: its callback appends to this same trace, which has no lock.
  trace_.finish(port_.nowNanoseconds());
  return ring_.lost();
}
