// The --state log: one JSON object per strobe screen redraw.
#pragma once

#include <cstdio>

// From now on each redraw appends a line to `file` (which stays the caller's to close).
void logStrobeStateTo(std::FILE* file);
