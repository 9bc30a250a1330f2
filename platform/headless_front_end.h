// The headless front end: nothing on display, keys typed from a script. Tests and the
// lumitakt-headless tool run the whole program on it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/front_end.h"

// One step of a key script: a key string to type, or (key "") a pause of real time.
struct ScriptStep {
  std::string key;
  std::chrono::milliseconds pause{0};
};

// Reads key names separated by spaces: Esc PgUp PgDn Up Down Left Right F1-F5 Enter Space, any
// single printable ASCII character for itself, and wait:MS for a pause of MS milliseconds.
// Returns false with a message naming the offending word when one is not understood.
bool parseKeyScript(std::string_view text, std::vector<ScriptStep>& script, std::string& error);

// `text` with every byte that is not printable ASCII written as \xHH, for quoting what a user
// gave in a message without sending control bytes to their terminal.
std::string printableText(std::string_view text);

// Types the script one step per empty poll, so each key is waiting at the following poll;
// a pause types nothing until its time has passed. Once the script is used up, the next
// empty poll ends the program with status 0.
class HeadlessFrontEnd : public FrontEnd {
 public:
  explicit HeadlessFrontEnd(std::vector<ScriptStep> script) : script_(std::move(script)) {}

  void afterEmptyPoll(KeyQueue& keys) override;

 private:
  using SteadyClock = std::chrono::steady_clock;

  std::vector<ScriptStep> script_;
  std::size_t next_ = 0;
  bool pausing_ = false;
  SteadyClock::time_point pauseEnd_{};
};
