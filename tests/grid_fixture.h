// A fixture for drawing on the character grid: a plain machine in memory, installed, and a
// way to fill the grid so that both blanked and untouched cells show afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

class GridTest : public ::testing::Test {
 protected:
  void SetUp() override { installMachine({&screen, &frontEnd, &keys, &clock, &port}); }

  // Every cell of the screen holding 'X'.
  void fillGridWithX() {
    for (int row = 1; row <= gridRows; ++row) {
      locate(row, 1);
      writeText(std::string(gridColumns, 'X'), false);
    }
  }

  Screen screen;
  FrontEnd frontEnd;
  KeyQueue keys;
  SequenceClock clock{{0.0}};
  RecordingPort port;
};
