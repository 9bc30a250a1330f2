#include "platform/backends/terminal_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr long long millisecond = 1'000'000;

std::string extended(int scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

const std::string esc = "\x1b";
const std::string up = extended(72), down = extended(80), left = extended(75), right = extended(77),
                  pgUp = extended(73), pgDn = extended(81), home = extended(71), end = extended(79),
                  insert = extended(82), del = extended(83);
std::string f(int n) {
  return extended(58 + n);
}

// Feeds one read, then a poll long after with nothing new, so a lone Esc is settled too.
std::vector<std::string> keysOf(const std::string& bytes) {
  TerminalKeyParser parser;
  std::vector<std::string> keys;
  parser.feed(bytes, 0, keys);
  parser.feed("", 1000 * millisecond, keys);
  EXPECT_FALSE(parser.pending());
  return keys;
}

struct Case {
  const char* what;
  std::string bytes;
  std::vector<std::string> keys;
};

TEST(TerminalKeys, TurnsEachTerminalsSequencesIntoPcKeyStrings) {
  const std::vector<Case> cases = {
      {"xterm arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {up, down, right, left}},
      {"application-mode arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {up, down, right, left}},
      {"xterm Home and End", "\x1b[H\x1b[F\x1bOH\x1bOF", {home, end, home, end}},
      {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {f(1), f(2), f(3), f(4)}},
      {"xterm F5-F10",
       "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {f(5), f(6), f(7), f(8), f(9), f(10)}},
      {"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {insert, del, pgUp, pgDn}},
      {"modifiers dropped",
       "\x1b[1;5A\x1b[1;2D\x1b[5;5~\x1b[1;3P\x1b[15;2~\x1bO5P",
       {up, left, pgUp, f(1), f(5), f(1)}},
      {"Linux console F1-F5",
       "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {f(1), f(2), f(3), f(4), f(5)}},
      {"Linux console and VT220 Home, End", "\x1b[1~\x1b[4~", {home, end}},
      {"VT220 F1-F5", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {f(1), f(2), f(3), f(4), f(5)}},
      {"rxvt Home, End and modified keys", "\x1b[7~\x1b[8~\x1b[5^\x1b[6$", {home, end, pgUp, pgDn}},
      {"control bytes",
       "\r\n\x7f\b\t\x03\x01\x1a",
       {"\r", "\r", "\b", "\b", "\t", "\x03", "\x01", "\x1a"}},
      {"printable ASCII", "aZ5 ~", {"a", "Z", "5", " ", "~"}},
      {"keypad Enter in application mode", "\x1bOM", {"\r"}},
      {"UTF-8 the code page has",
       "\xc3\xa9\xc5\x91\xe2\x95\x94\xe2\x96\x88",
       {"\x82", "\x8b", "\xc9", "\xdb"}},
      {"UTF-8 the code page lacks", "\xe2\x82\xac\xf0\x9f\x98\x80x", {"x"}},
      {"overlong and stray UTF-8", "\xc0\xa9\xe0\x83\xa9\x80\xbf\xff\xc3y", {"y"}},
      {"Alt+key as Esc then the key", "\x1bi", {esc, "i"}},
      {"Esc Esc", "\x1b\x1b", {esc, esc}},
      {"Esc before a sequence", "\x1b\x1b[A", {esc, up}},
      {"unknown sequences",
       "\x1b[Z\x1b[23~\x1b[99~\x1b[E\x1b[200~\x1b[?1;2c\x1b[<0;1;1M\x1b[2 q",
       {}},
      {"cursor report is no F3", "\x1b[24;80R", {}},
      {"a sequence cut by a control byte", "\x1b[1\x03", {"\x03"}},
      {"overlong parameters", "\x1b[11111111111111111111111111~a", {"a"}},
      {"Ctrl-Space has no key", std::string("\0q", 2), {"q"}},
  };
  for (const Case& c : cases) EXPECT_EQ(keysOf(c.bytes), c.keys) << c.what;
}

TEST(TerminalKeys, ASequenceSplitAcrossReadsIsOneKey) {
  const std::string bytes = "\x1b[15;5~\x1b[[C\x1bOP\xc3\xa1";
  const std::vector<std::string> expected = {f(5), f(3), f(1), "\xa0"};
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    TerminalKeyParser parser;
    std::vector<std::string> keys;
    parser.feed(bytes.substr(0, cut), 0, keys);
    parser.feed("", 10 * millisecond, keys);  // a poll in between finds nothing yet
    parser.feed(bytes.substr(cut), 20 * millisecond, keys);
    EXPECT_EQ(keys, expected) << "cut after " << cut << " bytes";
  }
}

TEST(TerminalKeys, ALoneEscIsEscOnceAPollFindsNothingAfterTheTimeOut) {
  TerminalKeyParser parser;
  std::vector<std::string> keys;
  const long long timeOut = TerminalKeyParser::loneEscapeNanoseconds;
  parser.feed(esc, 5 * millisecond, keys);
  parser.feed("", 5 * millisecond + timeOut - 1, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(parser.pending());
  parser.feed("", 5 * millisecond + timeOut, keys);
  EXPECT_EQ(keys, std::vector<std::string>{esc});
  EXPECT_FALSE(parser.pending());

  // Bytes read later still continue it: they may have waited for a slow poll.
  keys.clear();
  parser.feed(esc, 0, keys);
  parser.feed("[B", 500 * millisecond, keys);
  EXPECT_EQ(keys, std::vector<std::string>{down});

  // An unfinished sequence that times out is dropped, and what follows reads normally.
  keys.clear();
  parser.feed("\x1b[1;", 0, keys);
  parser.feed("", timeOut, keys);
  EXPECT_FALSE(parser.pending());
  parser.feed("5", timeOut + 1, keys);
  EXPECT_EQ(keys, std::vector<std::string>{"5"});
}

// Every key is one byte, or a zero byte and a scan code the PC keyboard has here.
void expectOnlyPcKeys(const std::vector<std::string>& keys, const std::string& input) {
  static const std::set<int> scanCodes = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68,
                                          71, 72, 73, 75, 77, 79, 80, 81, 82, 83};
  for (const std::string& key : keys) {
    const bool single = key.size() == 1 && key[0] != '\0';
    const bool extendedKey = key.size() == 2 && key[0] == '\0' &&
                             scanCodes.count(static_cast<unsigned char>(key[1])) == 1;
    EXPECT_TRUE(single || extendedKey)
        << "key of " << key.size() << " bytes from input of " << input.size() << " bytes";
  }
}

// Feeds `input` in pieces of varying size, and settles it with a late empty poll.
std::vector<std::string> feedInPieces(const std::string& input, std::mt19937& random) {
  TerminalKeyParser parser;
  std::vector<std::string> keys;
  long long now = 0;
  for (std::size_t at = 0; at < input.size();) {
    const std::size_t piece = std::uniform_int_distribution<std::size_t>(1, 9)(random);
    parser.feed(input.substr(at, piece), now, keys);
    at += piece;
    now += std::uniform_int_distribution<long long>(0, 60)(random) * millisecond;
    if (random() % 4 == 0) parser.feed("", now, keys);
  }
  parser.feed("", now + 1000 * millisecond, keys);
  EXPECT_FALSE(parser.pending());
  return keys;
}

TEST(TerminalKeys, FuzzCorpusAndRandomBytesGiveOnlyPcKeys) {
  std::mt19937 random(20261222);
  const std::filesystem::path corpus = std::filesystem::path(LUMITAKT_SOURCE_DIR) / "fuzz/corpus";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(file)), {});
    expectOnlyPcKeys(feedInPieces(input, random), input);
    ++files;
  }
  EXPECT_GE(files, 5);

  // Bytes drawn mostly from those that start and make up sequences.
  const std::string alphabet =
      "\x1b\x1b\x1b[[[OO0123456789;;~~^$ABCDEFHPQRSM\r\n\x7f\x03\xc3\xa9\xe2\x95\x80\xff";
  for (int round = 0; round < 2000; ++round) {
    std::string input(std::uniform_int_distribution<int>(0, 40)(random), '\0');
    for (char& byte : input) {
      byte = random() % 3 == 0 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
    }
    expectOnlyPcKeys(feedInPieces(input, random), input);
  }
}

}  // namespace
