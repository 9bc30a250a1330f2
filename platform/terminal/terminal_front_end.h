// The text terminal front end, for SSH sessions and consoles without graphics: the 80 x 30
// grid in ANSI colours on the alternate screen, cursor hidden, keys read in raw mode (Ctrl-C
// is the byte 3, not a signal) as they arrive, Shift, Ctrl and Alt with the function and
// cursor keys and Alt with a character (as Esc and the character in one write) as their PC
// codes. Every way out puts the terminal back as it was: its modes, the main screen with what
// it showed, the cursor and the colours; what went to standard error meanwhile, when that is
// the same terminal, is held and written after. None waits on a terminal that takes no more
// output: what it has not taken of the restore within 0.3 s, and what was held, is given up.
// The pixels themselves are not shown; only the duty bar, which rectangles paint over the
// grid, is drawn from them.
//
// Does not support: the mouse, and terminals that draw box pieces double width.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/front_end.h"

// Needs a terminal at least 80 columns wide: standard input and output, or where either is
// redirected (nohup, `> file`), the controlling terminal (/dev/tty); otherwise returns null and
// says why in `error`, naming the stream that is no terminal. A terminal that goes away ends the
// program as a hang-up does (128 + SIGHUP), except where SIGHUP is ignored (nohup): then it
// flashes on unseen until a signal ends it. On fewer than 30 rows each screen shows its rows that
// are not blank (all of them fit 80 x 24); a screen whose rows do not fit, or a terminal made
// narrower later, shows a notice instead until they fit again. A `notice` (why it is the text
// screen, say) goes to standard error once, as the terminal is taken: held with the rest when that
// is the same terminal, so the user reads it after the restore rather than under the grid. A
// `title` is the terminal's title while the program has it, where the terminal takes one.
std::unique_ptr<FrontEnd> openTerminalFrontEnd(std::string& error, std::string notice = "",
                                               std::string_view title = "");
// The same on the terminal devices given, such as a pseudo-terminal in a test.
std::unique_ptr<FrontEnd> openTerminalFrontEnd(int inputFd, int outputFd, std::string& error,
                                               std::string notice = "",
                                               std::string_view title = "");
