// The --state log: one JSON object per strobe screen redraw.
#pragma once

#include "tools/headless/output_file.h"

// From now on each redraw appends a line to `file` (which stays the caller's to close), sent
// at once so a reader of a pipe can follow the run; a failed write ends the logging.
void logStrobeStateTo(OutputFile& file);
