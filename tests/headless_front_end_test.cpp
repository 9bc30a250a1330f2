/*
 * Exercises the key script from its text to the keys a program polls. parseKeyScript turns words
 * into ScriptStep entries, and keysOf flattens those for comparison. The fixture then installs a
 * HeadlessFrontEnd holding such steps as part of a machine, and pollKey drives it: a poll that
 * finds no key lets the script advance, so its key is found by the following poll. Once no step is
 * left, an empty poll ends the program through ProgramExit.
 */
#include "platform/headless_front_end.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace {

// Puts a zero byte before the scan code, so extended(72) equals "\0H". The zero comes from the
// count-and-character constructor, because a plain literal starting with it would convert to an
// empty string.
std::string extended(int scanCode) {
  return std::string(1, '\0') + static_cast<char>(scanCode);
}

std::vector<std::string> keysOf(const std::vector<ScriptStep>& script) {
  std::vector<std::string> keys;
  // An empty key marks a pause, shown by its count of milliseconds, as in "wait 250".
  for (const ScriptStep& step : script)
    keys.push_back(step.key.empty() ? "wait " + std::to_string(step.pause.count()) : step.key);
  return keys;
}

TEST(KeyScript, NamesBecomePcKeyStrings) {
  std::vector<ScriptStep> script;
  std::string error;
  ASSERT_TRUE(
      parseKeyScript("Esc PgUp PgDn Up Down Left Right F1 F2 F3 F4 F5 Enter Space", script, error))
      << error;
  EXPECT_EQ(keysOf(script), (std::vector<std::string>{
                                "\x1b", extended(73), extended(81), extended(72), extended(80),
                                extended(75), extended(77), extended(59), extended(60),
                                extended(61), extended(62), extended(63), "\r", " "}));
}

TEST(KeyScript, PrintableCharactersStandForThemselvesAndPausesForTheirMilliseconds) {
  std::vector<ScriptStep> script;
  std::string error;
  ASSERT_TRUE(parseKeyScript("  5 i   N ~ wait:250\tF wait:0 ", script, error)) << error;
  EXPECT_EQ(keysOf(script),
            (std::vector<std::string>{"5", "i", "N", "~", "wait 250", "F", "wait 0"}));
  // The script still holds seven steps from the parse above, so an empty text must clear it as
  // well as succeed.
  ASSERT_TRUE(parseKeyScript("", script, error));
  EXPECT_TRUE(script.empty());
}

// Named printably: a control byte or a byte beyond ASCII as \xHH, never raw.
TEST(KeyScript, AnUnknownWordIsRefusedByName) {
  // Each pair is the word fed in and its spelling in the message. Names are case-sensitive, and a
  // pause takes digits alone, without sign or fraction.
  const std::pair<const char*, const char*> cases[] = {{"Foo", "Foo"},
                                                       {"esc", "esc"},
                                                       {"UP", "UP"},
                                                       {"F6", "F6"},
                                                       {"ab", "ab"},
                                                       {"wait:", "wait:"},
                                                       {"wait:x", "wait:x"},
                                                       {"wait:-5", "wait:-5"},
                                                       {"wait:1.5", "wait:1.5"},
                                                       {"\xC3\xA9", "\\xC3\\xA9"},
                                                       {"\x01", "\\x01"},
                                                       {"a\x1b[2Jb", "a\\x1B[2Jb"},
                                                       {"\x7f", "\\x7F"}};
  for (const auto& [word, shown] : cases) {
    std::vector<ScriptStep> script;
    std::string error;
    // The valid neighbours show that one bad word refuses the whole script and that the message
    // picks out that word.
    EXPECT_FALSE(parseKeyScript(std::string("Up ") + word + " Down", script, error)) << shown;
    EXPECT_NE(error.find(std::string("\"") + shown + "\""), std::string::npos) << error;
    // Where char is signed, a raw byte beyond ASCII is negative and fails the lower bound; where
    // it is unsigned, it fails the upper one.
    for (const char byte : error) EXPECT_TRUE(byte >= 0x20 && byte < 0x7f) << shown;
  }
}

// A pause of whole milliseconds that no 32 bits hold is too big, not malformed.
TEST(KeyScript, APauseTooLongIsSaidToBeTooBig) {
  std::vector<ScriptStep> script;
  std::string error;
  EXPECT_FALSE(parseKeyScript("wait:99999999999999", script, error));
  EXPECT_EQ(error,
            "bad pause \"wait:99999999999999\": wait:MS takes at most 4294967295 "
            "milliseconds");
  EXPECT_TRUE(parseKeyScript("wait:4294967295", script, error)) << error;
  // One past the limit and also malformed: the trailing x is what gets reported, not the size.
  EXPECT_FALSE(parseKeyScript("wait:4294967296x", script, error));
  EXPECT_NE(error.find("needs whole milliseconds"), std::string::npos) << error;
}

class TypingScript : public ::testing::Test {
 protected:
  // The machine gets raw pointers, so the fixture keeps owning the front end while pollKey uses
  // it.
  void install(std::vector<ScriptStep> script) {
    frontEnd = std::make_unique<HeadlessFrontEnd>(std::move(script));
    installMachine({&screen, frontEnd.get(), &keys, &clock, &port});
  }

  Screen screen;
  KeyQueue keys;
  SequenceClock clock{{0.0}};
  RecordingPort port;
  std::unique_ptr<HeadlessFrontEnd> frontEnd;
};

TEST_F(TypingScript, EachEmptyPollTypesTheNextKeyAndTheUsedUpScriptEndsTheProgram) {
  install({{"a"}, {"b"}});
  EXPECT_EQ(pollKey(), "");
  EXPECT_EQ(pollKey(), "a");
  EXPECT_EQ(pollKey(), "");
  EXPECT_EQ(pollKey(), "b");
  // Leaves the port nonzero, so the final 0 checked below must come from the program's end.
  writeDataPort(1);
  try {
    pollKey();
    FAIL() << "the program went on after the script";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  EXPECT_EQ(port.writes().back(), 0);
}

TEST_F(TypingScript, APauseTypesNothingUntilItsTimeHasPassed) {
  install({{"", std::chrono::milliseconds(30)}, {"k"}});
  const auto start = std::chrono::steady_clock::now();
  int emptyPolls = 0;
  std::string key;
  while ((key = pollKey()).empty()) ++emptyPolls;
  EXPECT_EQ(key, "k");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  // Several empty polls show that the pause is spread over short polls and does not block one poll
  // for the whole 30 ms.
  EXPECT_GT(emptyPolls, 2);
}

}  // namespace
