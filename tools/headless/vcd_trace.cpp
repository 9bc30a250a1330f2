/*
 * Turns port edges into VCD text, keeping the start, level and last time between calls so that
 * successive batches form one continuous record.
 */
#include "tools/headless/vcd_trace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

VcdTrace::VcdTrace(OutputFile& file) : file_(file) {
  check(
      std::fputs("$version lumitakt-headless $end\n"
                 "$comment D0 of the emulated parallel port $end\n"
                 "$timescale 1 ns $end\n"
                 "$scope module lumitakt $end\n"
                 "$var wire 1 ! D0 $end\n"
                 "$upscope $end\n"
                 "$enddefinitions $end\n",
                 file_.stream()));
}

void VcdTrace::check(int printed) {
  if (printed < 0) file_.fail(std::strerror(errno));
}

void VcdTrace::append(const std::vector<EmulatedPort::Edge>& edges) {
  std::FILE* out = file_.stream();
  for (const EmulatedPort::Edge& edge : edges) {
    if (file_.failed()) return;
    if (!started_) {
      started_ = true;
      start_ = edge.nanoseconds;
      level_ = edge.value & 1;
      check(std::fprintf(out, "#0\n$dumpvars\n%d!\n$end\n", level_));
      continue;
    }
    // From 0xFE to 0xFF is written; from 0xFF to 0xFD is not.
    if ((edge.value & 1) == level_) continue;  // only D0 is traced
    level_ = edge.value & 1;
    const long long time = edge.nanoseconds - start_;
    // With a start of 1000, two changes at 1500 share one #500 line; a change at 1000 falls under
    // the opening #0.
    if (time != lastTime_) check(std::fprintf(out, "#%lld\n", time));
    check(std::fprintf(out, "%d!\n", level_));
    lastTime_ = time;
  }
}

void VcdTrace::finish(long long endNanoseconds) {
  // Without a first edge there is no start to measure from, and an end at or before the last
  // change adds no line.
  if (!file_.failed() && started_ && endNanoseconds - start_ > lastTime_)
    check(std::fprintf(file_.stream(), "#%lld\n", endNanoseconds - start_));
}
