#include "platform/backends/terminal_keys.h"

#include "platform/backends/cp852_to_utf8.h"

namespace {

constexpr std::uint8_t escapeByte = 0x1B;
// Parameters longer than this belong to no key; they are counted as overlong and dropped.
constexpr std::size_t parameterLimit = 16;

// PC keyboard scan codes of the extended keys.
enum ScanCode : std::uint8_t {
  scanF1 = 59,
  scanF2 = 60,
  scanF3 = 61,
  scanF4 = 62,
  scanF5 = 63,
  scanF6 = 64,
  scanF7 = 65,
  scanF8 = 66,
  scanF9 = 67,
  scanF10 = 68,
  scanHome = 71,
  scanUp = 72,
  scanPgUp = 73,
  scanLeft = 75,
  scanRight = 77,
  scanEnd = 79,
  scanDown = 80,
  scanPgDn = 81,
  scanInsert = 82,
  scanDelete = 83,
};

void pushExtended(std::uint8_t scanCode, std::vector<std::string>& keys) {
  keys.emplace_back(std::string{'\0', static_cast<char>(scanCode)});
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

// The first parameter: 0 when absent (the default), -1 when it is not a plain number (private
// markers such as '?' or '<' belong to reports, not keys).
int firstParameter(std::string_view parameters) {
  int value = 0;
  for (const char c : parameters) {
    if (c == ';' || c == ':') break;
    if (c < '0' || c > '9') return -1;
    if (value < 10000) value = value * 10 + (c - '0');  // no key has a number that large
  }
  return value;
}

// Letters shared by CSI and SS3: the cursor keys, Home, End and xterm's F1-F4.
void pushLetterKey(std::uint8_t finalByte, std::vector<std::string>& keys) {
  switch (finalByte) {
    case 'A':
      pushExtended(scanUp, keys);
      return;
    case 'B':
      pushExtended(scanDown, keys);
      return;
    case 'C':
      pushExtended(scanRight, keys);
      return;
    case 'D':
      pushExtended(scanLeft, keys);
      return;
    case 'H':
      pushExtended(scanHome, keys);
      return;
    case 'F':
      pushExtended(scanEnd, keys);
      return;
    case 'P':
      pushExtended(scanF1, keys);
      return;
    case 'Q':
      pushExtended(scanF2, keys);
      return;
    case 'R':
      pushExtended(scanF3, keys);
      return;
    case 'S':
      pushExtended(scanF4, keys);
      return;
    default:
      return;
  }
}

// CSI n ~: VT220 and xterm editing and function keys, with the Linux console's and rxvt's
// Home (1, 7) and End (4, 8).
void pushTildeKey(int number, std::vector<std::string>& keys) {
  switch (number) {
    case 1:
    case 7:
      pushExtended(scanHome, keys);
      return;
    case 2:
      pushExtended(scanInsert, keys);
      return;
    case 3:
      pushExtended(scanDelete, keys);
      return;
    case 4:
    case 8:
      pushExtended(scanEnd, keys);
      return;
    case 5:
      pushExtended(scanPgUp, keys);
      return;
    case 6:
      pushExtended(scanPgDn, keys);
      return;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      pushExtended(static_cast<std::uint8_t>(scanF1 + number - 11), keys);
      return;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      pushExtended(static_cast<std::uint8_t>(scanF6 + number - 17), keys);
      return;
    default:
      return;  // F11, F12 and the rest have no key here
  }
}

}  // namespace

void TerminalKeyParser::feed(std::string_view bytes, long long nowNanoseconds,
                             std::vector<std::string>& keys) {
  // Whatever arrives at the next read still belongs to the sequence: its bytes may have come
  // long before this poll. Only a poll that finds nothing new ends a sequence by time.
  if (bytes.empty()) {
    expire(nowNanoseconds, keys);
    return;
  }
  for (const char byte : bytes) consume(static_cast<std::uint8_t>(byte), nowNanoseconds, keys);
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
        // Esc followed by anything else (another Esc, or Alt+key) is Esc, then that byte.
        pushByte(escapeByte, keys);
        state_ = State::ground;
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
  const int number = firstParameter(parameters_);
  if (state_ == State::ss3) {
    // SS3 keys carry at most a modifier, which the PC key strings do not have.
    if (number < 0) return;
    if (finalByte == 'M') {
      pushByte('\r', keys);  // the keypad's Enter in application mode
    } else {
      pushLetterKey(finalByte, keys);
    }
    return;
  }
  switch (finalByte) {
    case '~':
    case '^':  // rxvt: with Ctrl
    case '$':  // rxvt: with Shift
      pushTildeKey(number, keys);
      return;
    default:
      // CSI 1;5A and the like: the modifier is dropped, the key stays.
      if (number == 0 || number == 1) pushLetterKey(finalByte, keys);
  }
}
