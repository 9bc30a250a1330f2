// The --trace output: the port's D0 line as a value change dump (IEEE 1364 VCD), written as
// the run goes, so its memory stays flat however long the run.
#pragma once

#include <vector>

#include "platform/port/port.h"
#include "tools/headless/output_file.h"

class VcdTrace {
 public:
  // Writes the header.
  explicit VcdTrace(OutputFile& file);

  // `edges` as EmulatedPort records them, in order across calls, the first of the first call
  // holding the value when recording began; times are written from that first edge.
  void append(const std::vector<EmulatedPort::Edge>& edges);
  // The closing time, which gives the last level its length.
  void finish(long long endNanoseconds);

 private:
  // A failed print is the file's failure, reported as it happens.
  void check(int printed);

  OutputFile& file_;
  bool started_ = false;
  long long start_ = 0;
  long long lastTime_ = 0;
  int level_ = 0;
};
