// The program from start to end: the title and calibration screen, the strobe runs, the quit
// question, recalibration on "N" and the orderly exit on "I".
#pragma once

// Set when the quit question is answered "I".
extern bool quitConfirmed;

// Title screen, calibration while it asks the user to wait, then the help frame.
void showTitleAndCalibrate();

// Runs the program on the installed machine and returns its exit status: 0 after "I", or
// whatever status ended it early (endProgram's ProgramExit is caught here). Starts afresh
// on every call, so one process can run the program more than once.
int lumitaktMain();
