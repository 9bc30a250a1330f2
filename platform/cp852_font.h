// The 8 x 16 code page 852 font, generated at build time from GNU Unifont.
#pragma once

#include <array>
#include <cstdint>

// One glyph: 16 rows top to bottom, bit 7 of each byte the leftmost pixel.
using Glyph = std::array<std::uint8_t, 16>;

extern const std::array<Glyph, 256> cp852Font;
