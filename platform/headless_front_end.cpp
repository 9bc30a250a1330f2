/*
 * Turns a text of key names and pauses into steps, then plays them to the program when it polls
 * and finds no key. parseKeyScript cuts the text at blanks and stores one step per word;
 * afterEmptyPoll walks the stored steps with next_. An empty key marks a step as a pause, so the
 * parser refuses a word that gives no key.
 */
#include "platform/headless_front_end.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/machine.h"

namespace {

constexpr std::string_view pausePrefix = "wait:";

std::string extendedKey(char scanCode) {
  // Built by count, since the literal "\0" would convert to an empty string and lose the leading
  // null.
  return std::string(1, '\0') + scanCode;
}

// The PC key string a name stands for, or "" for a name that is not a key.
std::string keyNamed(std::string_view name) {
  static const std::array<std::pair<std::string_view, std::string>, 14> named = {{
      {"Esc", "\x1b"},
      {"Enter", "\r"},
      {"Space", " "},
      {"F1", extendedKey(59)},
      {"F2", extendedKey(60)},
      {"F3", extendedKey(61)},
      {"F4", extendedKey(62)},
      {"F5", extendedKey(63)},
      {"Up", extendedKey(72)},
      {"PgUp", extendedKey(73)},
      {"Left", extendedKey(75)},
      {"Right", extendedKey(77)},
      {"Down", extendedKey(80)},
      {"PgDn", extendedKey(81)},
  }};
  for (const auto& [keyName, key] : named)
    if (name == keyName) return key;
  if (name.size() == 1 && name[0] > ' ' && name[0] < '\x7f') return std::string(name);
  return {};
}

// "" when the pause is good, else what is wrong with it.
std::string parsePause(std::string_view word, ScriptStep& step) {
  const std::string_view digits = word.substr(pausePrefix.size());
  // Unsigned, so a negative pause is refused; 32 bits keep the pause's end far from overflow.
  std::uint32_t milliseconds = 0;
  const auto [end, failure] =
      std::from_chars(digits.data(), digits.data() + digits.size(), milliseconds);
  // On overflow from_chars still moves end past the digits, so 4294967296 passes this test and
  // gets the limit message below; 5x stops at the x and fails here.
  if (digits.empty() || end != digits.data() + digits.size() ||
      (failure != std::errc{} && failure != std::errc::result_out_of_range))
    return "wait:MS needs whole milliseconds";
  if (failure == std::errc::result_out_of_range)
    return "wait:MS takes at most " + std::to_string(UINT32_MAX) + " milliseconds";
  step.pause = std::chrono::milliseconds(milliseconds);
  return "";
}

}  // namespace

bool parseKeyScript(std::string_view text, std::vector<ScriptStep>& script, std::string& error) {
  // After a failure the steps before the bad word stay in script.
  script.clear();
  std::size_t position = 0;
  while (true) {
    position = text.find_first_not_of(" \t\n", position);
    if (position == std::string_view::npos) return true;
    // The last word may have no blank after it: npos is then cut down to the text's size.
    const std::size_t end = std::min(text.find_first_of(" \t\n", position), text.size());
    const std::string_view word = text.substr(position, end - position);
    position = end;

    ScriptStep step;
    if (word.starts_with(pausePrefix)) {
      if (const std::string wrong = parsePause(word, step); !wrong.empty()) {
        error = "bad pause \"" + printableText(word) + "\": " + wrong;
        return false;
      }
    } else {
      step.key = keyNamed(word);
      if (step.key.empty()) {
        error = "unknown key name \"" + printableText(word) + "\"";
        return false;
      }
    }
    script.push_back(std::move(step));
  }
}

std::string printableText(std::string_view text) {
  std::string shown;
  for (const char byte : text) {
    const auto code = static_cast<unsigned char>(byte);
    if (code >= 0x20 && code < 0x7f) {
      shown += byte;
      continue;
    }
    // Room for the backslash, the x, two hex digits and the terminating null.
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
    shown += escaped;
  }
  return shown;
}

void HeadlessFrontEnd::afterEmptyPoll(KeyQueue& keys) {
  // A pause that has run out falls through, so the same poll already takes the next step.
  if (pausing_) {
    if (SteadyClock::now() < pauseEnd_) return;
    pausing_ = false;
  }
  // The next line indexes script_ with next_, so this relies on endProgram not returning.
  if (next_ == script_.size()) endProgram(0);
  const ScriptStep& step = script_[next_++];
  if (step.key.empty()) {
    pausing_ = true;
    pauseEnd_ = SteadyClock::now() + step.pause;
  } else {
    keys.push(step.key);
  }
}
