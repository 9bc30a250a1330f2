// Code page 852 bytes to Unicode through glibc's iconv, shared by the font generator (a host
// program of its own) and the terminal front end, so both read the code page the same way.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <optional>

inline bool isControlByte(int byte) {
  return byte < 0x20 || byte == 0x7F;
}

// The code point of one byte, for a converter opened as iconv_open("UTF-32BE", "CP852");
// nothing when iconv has no mapping for it.
inline std::optional<char32_t> cp852CodePoint(iconv_t converter, int byte) {
  char in = static_cast<char>(byte);
  unsigned char out[4] = {};
  char* inPointer = &in;
  char* outPointer = reinterpret_cast<char*>(out);
  std::size_t inLeft = 1;
  std::size_t outLeft = sizeof out;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
  if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) ==
          static_cast<std::size_t>(-1) ||
      outLeft != 0) {
    return std::nullopt;
  }
  return (char32_t{out[0]} << 24) | (char32_t{out[1]} << 16) | (char32_t{out[2]} << 8) |
         char32_t{out[3]};
}
