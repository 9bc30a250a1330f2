// The terminal's own title (the window's or the tab's), where it takes one: set with OSC 2
// after the title it had is saved on the terminal's title stack (XTWINOPS 22), which gives it
// back at the end (23). Terminals without the stack ignore those and keep the new title.
#pragma once

#include <string>
#include <string_view>

// The bytes that set `title`, or "" where the terminal would show them rather than take them:
// the Linux console reads OSC only for its palette and prints the rest, and a dumb terminal
// knows no escapes. `term` is TERM's value, null when it is not set.
std::string terminalTitleSequence(std::string_view title, const char* term);

// The bytes that give the terminal its title back.
constexpr std::string_view terminalTitleRestore = "\x1b[23;2t";
