/*
 * Converts between code page 852 bytes and Unicode through one table, built on first use and
 * unchanged afterwards. Going out, a byte indexes its ready-made UTF-8; coming back, the upper
 * half is searched for the code point.
 */
#include "platform/terminal/cp852_to_utf8.h"

#include <array>
#include <cstddef>

#include "platform/cp852_iconv.h"

namespace {

struct Cp852Mapping {
  bool available = false;
  std::array<char32_t, 256> codePoints{};
  // Each byte's UTF-8, at most 4 bytes, with its length.
  std::array<std::array<char, 4>, 256> utf8{};
  std::array<std::uint8_t, 256> utf8Length{};
};

// Returns the length and leaves the rest of `out` alone. U+00C7 gives 0xC3 0x87: its top bits, 3,
// go into the lead byte and its low six, 7, into the next.
std::uint8_t encodeUtf8(char32_t codePoint, std::array<char, 4>& out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
  out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
  return 4;
}

Cp852Mapping loadMapping() {
  Cp852Mapping mapping;
  // ASCII stands even when iconv fails; 0 in the upper half means no character.
  for (int byte = 0; byte < 256; ++byte) mapping.codePoints[byte] = byte < 0x80 ? byte : 0;
  const iconv_t converter = iconv_open("UTF-32BE", "CP852");
  if (converter != reinterpret_cast<iconv_t>(-1)) {
    mapping.available = true;
    for (int byte = 0x80; byte < 256; ++byte) {
      mapping.codePoints[byte] = cp852CodePoint(converter, byte).value_or(0);
    }
    iconv_close(converter);
  }
  for (int byte = 0; byte < 256; ++byte) {
    // Only the UTF-8 gets the space; `codePoints` keeps the 0, so the reverse search can't mistake
    // a gap for a space.
    const char32_t shown =
        isControlByte(byte) || mapping.codePoints[byte] == 0 ? U' ' : mapping.codePoints[byte];
    mapping.utf8Length[byte] = encodeUtf8(shown, mapping.utf8[byte]);
  }
  return mapping;
}

const Cp852Mapping& mapping() {
  static const Cp852Mapping loaded = loadMapping();
  return loaded;
}

}  // namespace

bool cp852MappingAvailable() {
  return mapping().available;
}

std::string_view cp852ToUtf8(std::uint8_t byte) {
  // The view points into the static table, so it stays valid, but no terminating null follows it.
  return {mapping().utf8[byte].data(), mapping().utf8Length[byte]};
}

int cp852FromCodePoint(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<int>(codePoint);
  const auto& codePoints = mapping().codePoints;
  // Starting at 0x80, the search can't match a gap's 0.
  for (int byte = 0x80; byte < 256; ++byte) {
    if (codePoints[byte] == codePoint) return byte;
  }
  return -1;
}
