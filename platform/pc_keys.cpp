/*
 * Maps a key and its modifiers to one scan code, and tells which key strings such codes allow.
 * modifiedScanCode computes the codes of function, cursor and editing keys from the plain code,
 * and altScanCode looks characters up in characterRows. isPcKeyString runs both once to build its
 * table of codes, so a change to either reaches that check as well.
 */
#include "platform/pc_keys.h"

#include <array>
#include <string_view>

namespace {

// The US keyboard's character keys by row, each from its scan code; '\0' where none.
struct KeyRow {
  std::uint8_t firstScanCode;
  std::string_view plain;
  std::string_view shifted;
};
constexpr std::array<KeyRow, 4> characterRows{{
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {120, "1234567890-=", "!@#$%^&*()_+"},  // Alt+digits have codes of their own
}};

bool isCursorOrEditingKey(std::uint8_t plain) {
  return plain >= scanHome && plain <= scanDelete && plain != 74 && plain != 76 && plain != 78;
}

// Ctrl with the cursor and editing keys, from Home (71) to Delete (83); 0 for the keypad's
// minus, 5 and plus, which are none of them.
constexpr std::array<std::uint8_t, 13> controlCursorCodes{119, 141, 132, 0,   115, 0,  116,
                                                          0,   117, 145, 118, 146, 147};

}  // namespace

std::uint8_t modifiedScanCode(std::uint8_t plain, KeyModifiers modifiers) {
  if (plain >= scanF1 && plain <= scanF10) {
    if (modifiers.alt) return static_cast<std::uint8_t>(plain + 45);      // 104-113
    if (modifiers.control) return static_cast<std::uint8_t>(plain + 35);  // 94-103
    if (modifiers.shift) return static_cast<std::uint8_t>(plain + 25);    // 84-93
    return plain;
  }
  if (plain == scanF11 || plain == scanF12) {
    if (modifiers.alt) return static_cast<std::uint8_t>(plain + 6);      // 139, 140
    if (modifiers.control) return static_cast<std::uint8_t>(plain + 4);  // 137, 138
    if (modifiers.shift) return static_cast<std::uint8_t>(plain + 2);    // 135, 136
    return plain;
  }
  if (isCursorOrEditingKey(plain)) {
    if (modifiers.alt) return static_cast<std::uint8_t>(plain + 80);  // 151-163
    // The test above keeps the index between 0 and 12 and off the table's zeros: Ctrl+Delete is 83
    // - 71 = 12, which gives 147.
    if (modifiers.control) return controlCursorCodes[plain - scanHome];
  }
  return plain;
}

std::uint8_t altScanCode(char character) {
  for (const KeyRow& row : characterRows) {
    for (const std::string_view keys : {row.plain, row.shifted}) {
      // The position in the string is the offset from the row's first code: 'c' is at 3 in the row
      // from 43, giving 46.
      const std::size_t position = keys.find(character);
      if (position != std::string_view::npos && character != '\0')
        return static_cast<std::uint8_t>(row.firstScanCode + position);
    }
  }
  return 0;
}

std::string extendedKey(std::uint8_t scanCode) {
  // Built from a list, the string keeps both bytes; taken as a C string it would end at the
  // leading zero.
  return std::string{'\0', static_cast<char>(scanCode)};
}

bool isPcKeyString(const std::string& key) {
  static const std::array<bool, 256> reported = [] {
    std::array<bool, 256> codes{};
    for (int plain = 0; plain < 256; ++plain) {
      const auto code = static_cast<std::uint8_t>(plain);
      if (!(code >= scanF1 && code <= scanF10) && code != scanF11 && code != scanF12 &&
          !isCursorOrEditingKey(code))
        continue;
      // The three bits of held are shift, control and alt, so 0 to 7 covers each combination.
      for (int held = 0; held < 8; ++held)
        codes[modifiedScanCode(code, {(held & 1) != 0, (held & 2) != 0, (held & 4) != 0})] = true;
    }
    for (int character = 1; character < 128; ++character)
      codes[altScanCode(static_cast<char>(character))] = true;
    codes[scanShiftTab] = true;
    // altScanCode returns 0 for a character in no row, such as space, so the loop above has marked
    // this entry.
    codes[0] = false;
    return codes;
  }();
  if (key.size() == 1) return key[0] != '\0';
  return key.size() == 2 && key[0] == '\0' && reported[static_cast<std::uint8_t>(key[1])];
}
