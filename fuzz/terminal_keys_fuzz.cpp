// libFuzzer target for the terminal key parser: any bytes, split into reads and spread in
// time as the input itself decides, must give only PC key strings and leave nothing
// pending once a late poll has found no new bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backends/terminal_keys.h"

namespace {

bool isPcKey(const std::string& key) {
  if (key.size() == 1) return key[0] != '\0';
  if (key.size() != 2 || key[0] != '\0') return false;
  const auto scanCode = static_cast<unsigned char>(key[1]);
  return (scanCode >= 59 && scanCode <= 68) || scanCode == 71 || scanCode == 72 || scanCode == 73 ||
         scanCode == 75 || scanCode == 77 || scanCode == 79 || scanCode == 80 || scanCode == 81 ||
         scanCode == 82 || scanCode == 83;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input's length sets the read size (1-8 bytes), and each read's first byte the time
  // to the next (0, 15, 30 or 45 ms, either side of the lone-Esc time-out).
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t readSize = size % 8 + 1;

  TerminalKeyParser parser;
  std::vector<std::string> keys;
  long long now = 0;
  for (std::size_t at = 0; at < input.size(); at += readSize) {
    const std::string_view piece = input.substr(at, readSize);
    parser.feed(piece, now, keys);
    now += (piece[0] & 3) * 15'000'000LL;
    parser.feed("", now, keys);
  }
  parser.feed("", now + TerminalKeyParser::loneEscapeNanoseconds, keys);
  if (parser.pending()) __builtin_trap();
  for (const std::string& key : keys) {
    if (!isPcKey(key)) __builtin_trap();
  }
  return 0;
}
