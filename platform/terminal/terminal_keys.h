// Turns the bytes a terminal sends for keys into PC key strings: the escape sequences of
// xterm, the Linux console and VT220 for the arrows, PgUp, PgDn, Home, End, Insert, Delete
// and F1-F12, with xterm's and rxvt's Shift, Ctrl and Alt, and Esc before a character as Alt
// with it, all as PC scan codes (Alt+Enter, which has nothing to do here, as no key); control bytes
// as the PC has them; UTF-8 as code page 852 bytes. Incremental, so a sequence may arrive split
// across reads, and pure: the caller passes the time each read's bytes arrived, which only decides
// when an Esc is a key of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

class TerminalKeyParser {
 public:
  // An Esc still unfinished this long after it came is the Esc key. Terminals send a whole
  // sequence at once, so anything slower is a person typing.
  static constexpr long long loneEscapeNanoseconds = 40'000'000;

  // Feeds the bytes that arrived at `nowNanoseconds` (none on a poll that read nothing) and
  // appends each finished key to `keys` while it holds fewer than `keyLimit`: the keys beyond
  // are parsed, so that what follows reads right, and dropped. A sequence still unfinished the
  // time-out after it began ends first: an Esc is the Esc key, anything else is dropped.
  void feed(std::string_view bytes, long long nowNanoseconds, std::vector<std::string>& keys,
            std::size_t keyLimit = std::numeric_limits<std::size_t>::max());
  // Bytes were lost before the next ones: a sequence begun before them is dropped rather than
  // finished by bytes that do not belong to it.
  void dropUnfinished() { state_ = State::ground; }
  // Whether part of a sequence is waiting for its next bytes or its time-out.
  bool pending() const { return state_ != State::ground; }

 private:
  enum class State { ground, escape, csi, linuxFunctionKey, ss3, utf8 };

  void expire(long long nowNanoseconds, std::vector<std::string>& keys);
  void consume(std::uint8_t byte, long long nowNanoseconds, std::vector<std::string>& keys);
  void startSequence(State state, long long nowNanoseconds);
  void finishSequence(std::uint8_t finalByte, std::vector<std::string>& keys);

  State state_ = State::ground;
  long long sequenceStart_ = 0;
  // CSI and SS3 parameters: digits and separators, kept only up to a small bound.
  std::string parameters_;
  bool overlong_ = false;
  bool intermediate_ = false;
  // UTF-8 being decoded.
  char32_t codePoint_ = 0;
  int continuationBytesLeft_ = 0;
  char32_t smallestCodePoint_ = 0;
};
