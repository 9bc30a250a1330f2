// libFuzzer target for the terminal key parser: any bytes, split into reads and spread in
// time as the input itself decides, must give only PC key strings and leave nothing
// pending once a late poll has found no new bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc_keys.h"
#include "platform/terminal/terminal_keys.h"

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
    if (!isPcKeyString(key)) __builtin_trap();
  }
  return 0;
}
