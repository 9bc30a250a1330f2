#include "tools/headless/state_log.h"

#include <string>

#include "app/pulse_timing.h"
#include "app/strobe_run.h"

namespace {

OutputFile* stateFile = nullptr;

// The frequency text is ASCII; any other byte would go out as \u00XX so the line stays JSON.
std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char byte : text) {
    const auto code = static_cast<unsigned char>(byte);
    if (byte == '"' || byte == '\\') {
      quoted += '\\';
      quoted += byte;
    } else if (code < 0x20 || code >= 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
      quoted += escaped;
    } else {
      quoted += byte;
    }
  }
  return quoted + '"';
}

// Singles with 9 significant digits read back to the same single.
void writeStateLine() {
  if (stateFile->failed()) return;
  std::fprintf(stateFile->stream(),
               "{\"frequency\":%.9g,\"dutySteps\":%d,\"calibrationSeconds\":%.9g,"
               "\"periodLoops\":%ld,\"onLoops\":%.9g,\"offLoops\":%ld,\"text\":%s}\n",
               static_cast<double>(frequency), static_cast<int>(dutySteps),
               static_cast<double>(calibrationSeconds), static_cast<long>(periodLoops),
               static_cast<double>(onLoops), static_cast<long>(offLoops),
               jsonString(frequencyText()).c_str());
  stateFile->flush();
}

}  // namespace

void logStrobeStateTo(OutputFile& file) {
  stateFile = &file;
  strobeRedrawObserver = &writeStateLine;
}
