// The timing check's picture: for each rate, how many edges came how late (log-spaced bins,
// log counts, early edges on the left), with its verdict, and the one thing that would help
// most at the foot. Drawn on the program's own 640 x 480 screen and saved as its PNG.
#pragma once

#include <cstdio>
#include <string>

#include "app/timing_check_report.h"

bool savePlot(const TimingCheckFigures& figures, std::FILE* file, std::string& reason);
