#include "tools/headless/vcd_trace.h"

void writeVcd(std::FILE* file, const std::vector<EmulatedPort::Edge>& edges,
              long long endNanoseconds) {
  std::fputs(
      "$version lumitakt-headless $end\n"
      "$comment D0 of the emulated parallel port $end\n"
      "$timescale 1 ns $end\n"
      "$scope module lumitakt $end\n"
      "$var wire 1 ! D0 $end\n"
      "$upscope $end\n"
      "$enddefinitions $end\n",
      file);
  if (edges.empty()) return;

  const long long start = edges.front().nanoseconds;
  int level = edges.front().value & 1;
  std::fprintf(file, "#0\n$dumpvars\n%d!\n$end\n", level);
  long long lastTime = 0;
  for (const EmulatedPort::Edge& edge : edges) {
    if ((edge.value & 1) == level) continue;  // only D0 is traced
    level = edge.value & 1;
    const long long time = edge.nanoseconds - start;
    if (time != lastTime) std::fprintf(file, "#%lld\n", time);
    std::fprintf(file, "%d!\n", level);
    lastTime = time;
  }
  // The closing time gives the last level its length.
  if (endNanoseconds - start > lastTime) std::fprintf(file, "#%lld\n", endNanoseconds - start);
}
