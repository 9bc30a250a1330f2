// Reads a value change dump of one 1-bit signal (as lumitakt-headless --trace writes it)
// back into the edge list an EmulatedPort records, so a trace can be analysed the same way.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "platform/port/port.h"

// The first signal declared is read; its initial value becomes the first entry, each change
// an entry at its time in nanoseconds (from the $timescale). x and z read as 0. Returns false
// with a reason for a file that is not such a dump.
bool readVcdEdges(std::istream& input, std::vector<EmulatedPort::Edge>& edges, std::string& error);
