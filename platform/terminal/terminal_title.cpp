#include "platform/terminal/terminal_title.h"

std::string terminalTitleSequence(std::string_view title, const char* term) {
  const std::string_view name = term ? term : "";
  if (title.empty() || name.empty() || name == "dumb" || name.starts_with("linux")) return "";
  std::string sequence = "\x1b[22;2t\x1b]2;";
  for (const char c : title)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) sequence += c;  // no control in it
  // Ended with ST rather than BEL: a terminal that knows OSC but not this one skips up to ST.
  return sequence + "\x1b\\";
}
