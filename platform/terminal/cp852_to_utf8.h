// Code page 852 and Unicode, both ways, for the text terminal: the grid's bytes go out as
// UTF-8, and UTF-8 typed at the terminal comes back as code page 852 bytes. The mapping is
// glibc's iconv "CP852", read once at first use (box pieces and blocks map to the Unicode ones).
#pragma once

#include <cstdint>
#include <string_view>

// Whether iconv knows CP852; without it the conversions below know ASCII only.
bool cp852MappingAvailable();

// The UTF-8 text of one code page 852 byte; control bytes (0x00-0x1F, 0x7F) come out as a
// space, since a terminal would act on them instead of showing them.
std::string_view cp852ToUtf8(std::uint8_t byte);

// The code page 852 byte that shows `codePoint`, or -1 when the code page has none.
int cp852FromCodePoint(char32_t codePoint);
