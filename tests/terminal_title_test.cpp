/*
 * Checks the exact bytes terminalTitleSequence returns for pairs of title and TERM value, the
 * empty string standing for no title at all.
 */
#include "platform/terminal/terminal_title.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalTitle, SetWhereTheTerminalTakesItAndSavedFirst) {
  struct Case {
    const char* title;
    const char* term;
    std::string sequence;
  };
  // In the third row only ESC, BEL and DEL go, so the printable "]2;" stays in the title; its
  // literal is split because "\x07c" would read as one hex escape.
  const Case cases[] = {
      {"Lumitakt", "xterm-256color", "\x1b[22;2t\x1b]2;Lumitakt\x1b\\"},
      {"Lumitakt", "tmux-256color", "\x1b[22;2t\x1b]2;Lumitakt\x1b\\"},
      // No control character ends the title early or reaches the terminal.
      {"a\x1b]2;b\x07"
       "c\x7f",
       "xterm", "\x1b[22;2t\x1b]2;a]2;bc\x1b\\"},
      {"Lumitakt", "linux", ""},
      {"Lumitakt", "dumb", ""},
      {"Lumitakt", "", ""},
      {"Lumitakt", nullptr, ""},
      {"", "xterm", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(terminalTitleSequence(c.title, c.term), c.sequence)
        << c.title << " on " << (c.term ? c.term : "(no TERM)");
}

}  // namespace
