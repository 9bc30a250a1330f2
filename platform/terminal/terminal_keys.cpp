#include "platform/terminal/terminal_keys.h"

#include <algorithm>

#include "platform/pc_keys.h"
#include "platform/terminal/cp852_to_utf8.h"

namespace {

constexpr std::uint8_t escapeByte = 0x1B;
// Parameters longer than this belong to no key; they are counted as overlong and dropped.
constexpr std::size_t parameterLimit = 16;

constexpr std::uint8_t scanF6 = scanF1 + 5;

void pushExtended(std::uint8_t scanCode, std::vector<std::string>& keys) {
  keys.push_back(extendedKey(scanCode));
}

// A key that Shift, Ctrl and Alt change.
void pushModified(std::uint8_t plain, KeyModifiers modifiers, std::vector<std::string>& keys) {
  pushExtended(modifiedScanCode(plain, modifiers), keys);
}

void pushByte(std::uint8_t byte, std::vector<std::string>& keys) {
  keys.emplace_back(1, static_cast<char>(byte));
}

// A byte below 0x80 outside any sequence, as the PC keyboard gives that key.
void pushPlainByte(std::uint8_t byte, std::vector<std::string>& keys) {
  switch (byte) {
    case 0:  // Ctrl-Space: the PC has no single byte for it
      return;
    case '\n':
      pushByte('\r', keys);
      return;
    case 0x7F:
      pushByte('\b', keys);
      return;
    default:
      pushByte(byte, keys);
  }
}

bool isParameterByte(std::uint8_t byte) {
  return byte >= 0x30 && byte <= 0x3F;
}
bool isIntermediateByte(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x2F;
}
bool isFinalByte(std::uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

// Parameter `index` (0 for the first): 0 when absent (the default), -1 when it is not a plain
// number (private markers such as '?' or '<' belong to reports, not keys).
int parameter(std::string_view parameters, int index) {
  for (; index > 0; --index) {
    const std::size_t separator = parameters.find_first_of(";:");
    if (separator == std::string_view::npos) return 0;
    parameters.remove_prefix(separator + 1);
  }
  int value = 0;
  for (const char c : parameters) {
    if (c == ';' || c == ':') break;
    if (c < '0' || c > '9') return -1;
    if (value < 10000) value = value * 10 + (c - '0');  // no key has a number that large
  }
  return value;
}

// xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4 (+ Meta 8, taken as Alt).
KeyModifiers modifiersOf(int parameter) {
  if (parameter < 2) return {};
  const int held = parameter - 1;
  return {(held & 1) != 0, (held & 4) != 0, (held & 10) != 0};
}

// Letters shared by CSI and SS3: the cursor keys, Home, End and xterm's F1-F4.
void pushLetterKey(std::uint8_t finalByte, KeyModifiers modifiers, std::vector<std::string>& keys) {
  switch (finalByte) {
    case 'A':
      return pushModified(scanUp, modifiers, keys);
    case 'B':
      return pushModified(scanDown, modifiers, keys);
    case 'C':
      return pushModified(scanRight, modifiers, keys);
    case 'D':
      return pushModified(scanLeft, modifiers, keys);
    case 'H':
      return pushModified(scanHome, modifiers, keys);
    case 'F':
      return pushModified(scanEnd, modifiers, keys);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return pushModified(static_cast<std::uint8_t>(scanF1 + finalByte - 'P'), modifiers, keys);
    default:
      return;
  }
}

// CSI n ~: VT220 and xterm editing and function keys, with the Linux console's and rxvt's
// Home (1, 7) and End (4, 8).
void pushTildeKey(int number, KeyModifiers modifiers, std::vector<std::string>& keys) {
  switch (number) {
    case 1:
    case 7:
      return pushModified(scanHome, modifiers, keys);
    case 2:
      return pushModified(scanInsert, modifiers, keys);
    case 3:
      return pushModified(scanDelete, modifiers, keys);
    case 4:
    case 8:
      return pushModified(scanEnd, modifiers, keys);
    case 5:
      return pushModified(scanPgUp, modifiers, keys);
    case 6:
      return pushModified(scanPgDn, modifiers, keys);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return pushModified(static_cast<std::uint8_t>(scanF1 + number - 11), modifiers, keys);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return pushModified(static_cast<std::uint8_t>(scanF6 + number - 17), modifiers, keys);
    case 23:
      return pushModified(scanF11, modifiers, keys);
    case 24:
      return pushModified(scanF12, modifiers, keys);
    default:
      return;  // no key of the PC keyboard
  }
}

}  // namespace

void TerminalKeyParser::feed(std::string_view bytes, long long nowNanoseconds,
                             std::vector<std::string>& keys, std::size_t keyLimit) {
  // Bytes that arrive the time-out or more after a sequence began are typed, not sent with
  // it: the Esc before them is the Esc key (a terminal sends Alt+key as one write).
  expire(nowNanoseconds, keys);
  if (keys.size() > keyLimit) keys.resize(keyLimit);
  for (const char byte : bytes) {
    consume(static_cast<std::uint8_t>(byte), nowNanoseconds, keys);
    // A byte finishes two keys at most: a paste never makes more than the limit and two.
    if (keys.size() > keyLimit) keys.resize(keyLimit);
  }
}

void TerminalKeyParser::expire(long long nowNanoseconds, std::vector<std::string>& keys) {
  if (state_ == State::ground || nowNanoseconds - sequenceStart_ < loneEscapeNanoseconds) return;
  if (state_ == State::escape) pushByte(escapeByte, keys);
  state_ = State::ground;  // a sequence cut short is dropped
}

void TerminalKeyParser::startSequence(State state, long long nowNanoseconds) {
  state_ = state;
  sequenceStart_ = nowNanoseconds;
  parameters_.clear();
  overlong_ = false;
  intermediate_ = false;
}

void TerminalKeyParser::consume(std::uint8_t byte, long long nowNanoseconds,
                                std::vector<std::string>& keys) {
  switch (state_) {
    case State::ground:
      if (byte == escapeByte) {
        startSequence(State::escape, nowNanoseconds);
      } else if (byte < 0x80) {
        pushPlainByte(byte, keys);
      } else if (byte >= 0xC2 && byte <= 0xF4) {
        startSequence(State::utf8, nowNanoseconds);
        continuationBytesLeft_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        smallestCodePoint_ = byte >= 0xF0 ? 0x10000 : byte >= 0xE0 ? 0x800 : 0x80;
        codePoint_ = byte & (0x3F >> continuationBytesLeft_);
      }  // other bytes cannot start a UTF-8 character and are dropped
      return;

    case State::escape:
      if (byte == '[') {
        startSequence(State::csi, sequenceStart_);
      } else if (byte == 'O') {
        startSequence(State::ss3, sequenceStart_);
      } else {
        state_ = State::ground;
        if (byte > 0x20 && byte < 0x7F) {
          pushExtended(altScanCode(static_cast<char>(byte)), keys);  // Alt+key, as xterm sends it
          return;
        }
        // Alt+Enter switches a window to full screen and back; a terminal has nothing to switch.
        if (byte == '\r' || byte == '\n') return;
        // Esc followed by anything else (another Esc, a control byte) is Esc, then that byte.
        pushByte(escapeByte, keys);
        consume(byte, nowNanoseconds, keys);
      }
      return;

    case State::csi:
    case State::ss3:
      if (state_ == State::csi && byte == '[' && parameters_.empty() && !intermediate_) {
        state_ = State::linuxFunctionKey;
      } else if (isParameterByte(byte) && !intermediate_) {
        if (parameters_.size() < parameterLimit) {
          parameters_.push_back(static_cast<char>(byte));
        } else {
          overlong_ = true;
        }
      } else if (isFinalByte(byte) || (state_ == State::csi && byte == '$')) {
        // rxvt ends Shift+key with '$', elsewhere an intermediate byte.
        finishSequence(byte, keys);
        state_ = State::ground;
      } else if (isIntermediateByte(byte)) {
        intermediate_ = true;
      } else {
        // Not part of any sequence: the sequence is dropped and the byte read afresh.
        state_ = State::ground;
        consume(byte, nowNanoseconds, keys);
      }
      return;

    case State::linuxFunctionKey:
      state_ = State::ground;
      if (byte >= 'A' && byte <= 'E') {
        pushExtended(static_cast<std::uint8_t>(scanF1 + byte - 'A'), keys);
      } else if (!isFinalByte(byte)) {
        consume(byte, nowNanoseconds, keys);
      }
      return;

    case State::utf8:
      if (byte < 0x80 || byte > 0xBF) {
        state_ = State::ground;
        consume(byte, nowNanoseconds, keys);
        return;
      }
      codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
      if (--continuationBytesLeft_ > 0) return;
      state_ = State::ground;
      // Overlong forms are not characters; the code page has no code points that high.
      if (codePoint_ < smallestCodePoint_) return;
      if (const int cp852 = cp852FromCodePoint(codePoint_); cp852 >= 0x80) {
        pushByte(static_cast<std::uint8_t>(cp852), keys);
      }
      return;
  }
}

void TerminalKeyParser::finishSequence(std::uint8_t finalByte, std::vector<std::string>& keys) {
  if (overlong_ || intermediate_) return;
  const int number = parameter(parameters_, 0);
  if (number < 0) return;
  if (state_ == State::ss3) {
    // SS3 keys carry at most a modifier: ESC O 5 P, or ESC O 1;5 P.
    const KeyModifiers modifiers = modifiersOf(std::max(number, parameter(parameters_, 1)));
    if (finalByte == 'M') {
      pushByte('\r', keys);  // the keypad's Enter in application mode
    } else if (finalByte >= 'a' && finalByte <= 'd') {
      pushLetterKey(static_cast<std::uint8_t>(finalByte - 'a' + 'A'), {.control = true},
                    keys);  // rxvt
    } else {
      pushLetterKey(finalByte, modifiers, keys);
    }
    return;
  }
  const KeyModifiers modifiers = modifiersOf(parameter(parameters_, 1));
  switch (finalByte) {
    case '~':
      return pushTildeKey(number, modifiers, keys);
    case '^':  // rxvt: with Ctrl
      return pushTildeKey(number, {.control = true}, keys);
    case '$':  // rxvt: with Shift
      return pushTildeKey(number, {.shift = true}, keys);
    case '@':  // rxvt: with Ctrl and Shift
      return pushTildeKey(number, {.shift = true, .control = true}, keys);
    case 'Z':
      return pushExtended(scanShiftTab, keys);
    default:
      if (finalByte >= 'a' && finalByte <= 'd') {
        // rxvt: Shift with an arrow
        pushLetterKey(static_cast<std::uint8_t>(finalByte - 'a' + 'A'), {.shift = true}, keys);
      } else if (number == 0 || number == 1) {
        pushLetterKey(finalByte, modifiers, keys);  // CSI 1;5A and the like
      }
  }
}
