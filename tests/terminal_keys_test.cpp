#include "platform/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/pc_keys.h"
#include "platform/terminal/cp852_to_utf8.h"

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
      {"xterm F11, F12 and Shift+Tab",
       "\x1b[23~\x1b[24~\x1b[Z",
       {extended(133), extended(134), extended(15)}},
      {"Linux console F1-F5",
       "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {f(1), f(2), f(3), f(4), f(5)}},
      {"Linux console and VT220 Home, End", "\x1b[1~\x1b[4~", {home, end}},
      {"VT220 F1-F5", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {f(1), f(2), f(3), f(4), f(5)}},
      {"rxvt Home, End and modified keys",
       "\x1b[7~\x1b[8~\x1b[5^\x1b[6$\x1b[15@\x1bOa\x1b[d",
       {home, end, extended(132), pgDn, extended(98), extended(141), left}},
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
      {"Alt+key as Esc and the key",
       "\x1bi\x1bI\x1b"
       "5\x1b ",
       {extended(23), extended(23), extended(124), esc, " "}},
      {"Esc and a control byte", "\x1b\t\x1b\x03", {esc, "\t", esc, "\x03"}},
      {"Alt+Enter, which only a window switches, as nothing", "\x1b\r\x1b\na", {"a"}},
      {"Esc Esc", "\x1b\x1b", {esc, esc}},
      {"Esc before a sequence", "\x1b\x1b[A", {esc, up}},
      {"unknown sequences", "\x1b[99~\x1b[E\x1b[200~\x1b[?1;2c\x1b[<0;1;1M\x1b[2 q", {}},
      {"cursor report is no F3", "\x1b[24;80R", {}},
      {"a sequence cut by a control byte", "\x1b[1\x03", {"\x03"}},
      {"overlong parameters", "\x1b[11111111111111111111111111~a", {"a"}},
      {"Ctrl-Space has no key", std::string("\0q", 2), {"q"}},
  };
  for (const Case& c : cases) EXPECT_EQ(keysOf(c.bytes), c.keys) << c.what;
}

// xterm's modifier parameter (2 Shift, 3 Alt, 5 Ctrl, 6 Ctrl+Shift, 7 Ctrl+Alt) gives each
// key its PC scan code: Alt over Ctrl over Shift, Shift leaving cursor keys as they are.
TEST(TerminalKeys, ModifiedKeysGetTheirOwnPcScanCodes) {
  const std::vector<Case> cases = {
      {"Shift+F1-F4",
       "\x1b[1;2P\x1b[1;2Q\x1b[1;2R\x1b[1;2S",
       {extended(84), extended(85), extended(86), extended(87)}},
      {"Shift+F5, F10", "\x1b[15;2~\x1b[21;2~", {extended(88), extended(93)}},
      {"Ctrl+F1, F5, F10",
       "\x1b[1;5P\x1b[15;5~\x1b[21;5~",
       {extended(94), extended(98), extended(103)}},
      {"Alt+F1, F5, F10",
       "\x1b[1;3P\x1b[15;3~\x1b[21;3~",
       {extended(104), extended(108), extended(113)}},
      {"Alt over Ctrl over Shift",
       "\x1b[15;6~\x1b[15;7~\x1b[15;8~",
       {extended(98), extended(108), extended(108)}},
      {"Meta as Alt", "\x1b[15;9~", {extended(108)}},
      {"Shift, Ctrl, Alt+F11 and F12",
       "\x1b[23;2~\x1b[24;5~\x1b[23;3~",
       {extended(135), extended(138), extended(139)}},
      {"Ctrl+arrows",
       "\x1b[1;5A\x1b[1;5B\x1b[1;5D\x1b[1;5C",
       {extended(141), extended(145), extended(115), extended(116)}},
      {"Ctrl+PgUp, PgDn, Home, End",
       "\x1b[5;5~\x1b[6;5~\x1b[1;5H\x1b[1;5F",
       {extended(132), extended(118), extended(119), extended(117)}},
      {"Alt+arrows, PgUp",
       "\x1b[1;3A\x1b[1;3D\x1b[5;3~",
       {extended(152), extended(155), extended(153)}},
      {"Ctrl+Insert, Ctrl+Delete", "\x1b[2;5~\x1b[3;5~", {extended(146), extended(147)}},
      {"Ctrl+Alt+arrows as Alt+arrows",
       "\x1b[1;7A\x1b[1;7B\x1b[1;7D\x1b[1;7C",
       {extended(152), extended(160), extended(155), extended(157)}},
      {"Shift+arrows and PgUp as the plain keys", "\x1b[1;2A\x1b[1;2D\x1b[5;2~", {up, left, pgUp}},
      {"SS3 with a modifier",
       "\x1bO5P\x1bO1;2Q\x1bO5A",
       {extended(94), extended(85), extended(141)}},
      {"Alt+letters by their keys",
       "\x1bq\x1bp\x1b"
       "a\x1bl\x1bz\x1bm\x1bN",
       {extended(16), extended(25), extended(30), extended(38), extended(44), extended(50),
        extended(49)}},
      {"Alt+digits and punctuation",
       "\x1b"
       "1\x1b"
       "0\x1b!\x1b=\x1b/\x1b;",
       {extended(120), extended(129), extended(120), extended(131), extended(53), extended(39)}},
  };
  for (const Case& c : cases) EXPECT_EQ(keysOf(c.bytes), c.keys) << c.what;
}

// Each character code page 852 has above ASCII, typed as its Unicode character, is its byte:
// the bytes whose text is a blank are the ones with no glyph of their own.
TEST(TerminalKeys, EveryCodePage852CharacterTypedInUtf8IsItsByte) {
  ASSERT_TRUE(cp852MappingAvailable());
  EXPECT_EQ(keysOf("\xc3\x87"), std::vector<std::string>{"\x80"});  // Ç, the first
  int characters = 0;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string text(cp852ToUtf8(static_cast<std::uint8_t>(byte)));
    if (text == " ") continue;
    EXPECT_EQ(keysOf(text), std::vector<std::string>{std::string(1, static_cast<char>(byte))})
        << std::hex << byte;
    ++characters;
  }
  EXPECT_EQ(characters, 128);
}

TEST(TerminalKeys, ASequenceSplitAcrossReadsIsOneKey) {
  const std::string bytes = "\x1b[15;5~\x1b[[C\x1bOP\xc3\xa1";
  const std::vector<std::string> expected = {extended(98), f(3), f(1), "\xa0"};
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

  // Bytes that arrive the time-out or more after the Esc were typed after it, however they
  // were read: the Esc is a key of its own, also before a letter (Esc then I at the quit
  // question), while a terminal's Alt+I comes as one read.
  keys.clear();
  parser.feed(esc, 0, keys);
  parser.feed("[B", 500 * millisecond, keys);
  EXPECT_EQ(keys, (std::vector<std::string>{esc, "[", "B"}));
  keys.clear();
  parser.feed(esc, 0, keys);
  parser.feed("I", timeOut, keys);
  parser.feed(esc, timeOut + 1, keys);
  parser.feed("I", 2 * timeOut + 1, keys);
  EXPECT_EQ(keys, (std::vector<std::string>{esc, "I", esc, "I"}));
  keys.clear();
  parser.feed(esc, 0, keys);
  parser.feed("I", timeOut - 1, keys);
  parser.feed("\x1bi", 300 * millisecond, keys);
  EXPECT_EQ(keys,
            (std::vector<std::string>{extended(altScanCode('I')), extended(altScanCode('i'))}));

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
  for (const std::string& key : keys) {
    EXPECT_TRUE(isPcKeyString(key))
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

// A paste makes keys by the thousand; only as many as the queue takes are held, and the parse
// goes on through the rest, so the keys after it read right.
TEST(TerminalKeys, AFloodHoldsNoMoreKeysThanTheLimitAndTheNextKeysReadRight) {
  TerminalKeyParser parser;
  std::vector<std::string> keys;
  std::string flood;
  for (int i = 0; i < 100'000; ++i) flood += i % 2 == 0 ? "a" : "\x1b[A";
  parser.feed(flood, 0, keys, 16);
  ASSERT_EQ(keys.size(), 16u);
  EXPECT_EQ(keys[0], "a");
  EXPECT_EQ(keys[1], up);
  keys.clear();
  parser.feed(flood + "\x1b[1", 0, keys, 3);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", up, "a"}));
  keys.clear();
  parser.feed("5~", 0, keys, 3);  // the F5 begun in the flood
  EXPECT_EQ(keys, std::vector<std::string>{f(5)});

  // Bytes lost between two reads: the sequence begun before them is not finished by what
  // comes after (here it would be Ctrl+Up).
  keys.clear();
  parser.feed("\x1b[1;", 0, keys);
  parser.dropUnfinished();
  parser.feed("5A", 0, keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"5", "A"}));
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
