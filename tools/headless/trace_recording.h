// The --trace output as the run goes: the emulated port puts each edge into a ring on the
// pulse path, with no lock, no allocation and no system call, and a drain thread of its own
// writes what the ring holds to the file on a period of its own. Neither the writing nor a
// slow file (a full pipe, a busy disk) ever wakes the pulses or holds up an edge.
#pragma once

#include <cstddef>

#include "platform/port/edge_drain.h"
#include "platform/port/edge_ring.h"
#include "platform/port/port.h"
#include "tools/headless/output_file.h"
#include "tools/headless/vcd_trace.h"

class TraceRecording {
 public:
  // Starts recording `port` with room for `bufferEdges` edges the drain has not taken yet,
  // taken every `drainPeriodNanoseconds`.
  TraceRecording(OutputFile& file, EmulatedPort& port, std::size_t bufferEdges,
                 long long drainPeriodNanoseconds = EdgeDrain::defaultPeriodNanoseconds);

  // On the thread that wrote the port, after its last write: every edge recorded is in the
  // file, with the closing time. Returns how many edges the ring had no room for.
  long long finish();

 private:
  EmulatedPort& port_;
  VcdTrace trace_;
  EdgeRing ring_;
  EdgeDrain drain_;
};
