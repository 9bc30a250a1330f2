// The --trace output: the port's D0 line as a value change dump (IEEE 1364 VCD).
#pragma once

#include <cstdio>
#include <vector>

#include "platform/port.h"

// `edges` as EmulatedPort records them, the first holding the value when recording began;
// times are written in nanoseconds from that first edge, up to `endNanoseconds`.
void writeVcd(std::FILE* file, const std::vector<EmulatedPort::Edge>& edges,
              long long endNanoseconds);
