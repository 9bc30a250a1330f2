// Builds the code page 852 font table from GNU Unifont at build time.
//
//   make_cp852_font <unifont.hex> <output.cpp>
//
// Each byte goes through glibc's iconv "CP852" to a Unicode code point, whose 8 x 16 Unifont
// glyph becomes the byte's glyph. Control bytes (0x00-0x1F, 0x7F), code points Unifont draws 16
// pixels wide and code points it lacks stay blank: the program never writes those bytes. A
// character the program does write that comes out blank stops the build.
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace {

constexpr int glyphRows = 16;
constexpr std::size_t narrowGlyphDigits = glyphRows * 2;  // 8 pixels a row, 2 hex digits

// Printable ASCII plus the code page 852 bytes the program's texts and frames use.
bool programWritesByte(int byte) {
  static constexpr std::array<int, 12> extraBytes{0x82, 0x8B, 0x94, 0xA0, 0xA1, 0xBA,
                                                  0xBB, 0xBC, 0xC8, 0xC9, 0xCD, 0xDB};
  if (byte >= 0x20 && byte <= 0x7E) return true;
  for (int extra : extraBytes) {
    if (extra == byte) return true;
  }
  return false;
}

bool isControlByte(int byte) {
  return byte < 0x20 || byte == 0x7F;
}

// The code point iconv gives a single CP852 byte, or nothing if iconv has no mapping.
std::optional<std::uint32_t> codePointOf(iconv_t converter, int byte) {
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
  return (std::uint32_t{out[0]} << 24) | (std::uint32_t{out[1]} << 16) |
         (std::uint32_t{out[2]} << 8) | std::uint32_t{out[3]};
}

int hexDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

// An 8 x 16 glyph from Unifont's 32 hex digits; anything else (16 wide, malformed) is nothing.
std::optional<std::array<std::uint8_t, glyphRows>> parseNarrowGlyph(const std::string& digits) {
  if (digits.size() != narrowGlyphDigits) return std::nullopt;
  std::array<std::uint8_t, glyphRows> glyph{};
  for (int row = 0; row < glyphRows; ++row) {
    const int high = hexDigitValue(digits[2 * row]);
    const int low = hexDigitValue(digits[2 * row + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    glyph[row] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return glyph;
}

// The hex digits of the wanted code points, as "XXXX:digits" lines of unifont.hex give them.
std::map<std::uint32_t, std::string> readGlyphDigits(std::istream& hexFile,
                                                     const std::map<std::uint32_t, int>& wanted) {
  std::map<std::uint32_t, std::string> digits;
  std::string line;
  while (std::getline(hexFile, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    char* end = nullptr;
    const unsigned long codePoint = std::strtoul(line.c_str(), &end, 16);
    if (end != line.c_str() + colon || colon == 0) continue;  // not a glyph line
    if (wanted.count(codePoint) != 0) digits[codePoint] = line.substr(colon + 1);
  }
  return digits;
}

std::string hexByte(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

std::string codePointName(std::uint32_t codePoint) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(codePoint));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <unifont.hex> <output.cpp>\n", argv[0]);
    return 2;
  }
  const std::string hexPath = argv[1];
  const std::string outputPath = argv[2];

  iconv_t converter = iconv_open("UTF-32BE", "CP852");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "make_cp852_font: iconv has no CP852 conversion: %s\n",
                 std::strerror(errno));
    return 1;
  }
  std::array<std::optional<std::uint32_t>, 256> codePoints{};
  std::map<std::uint32_t, int> wanted;  // code point -> byte
  for (int byte = 0; byte < 256; ++byte) {
    if (isControlByte(byte)) continue;
    codePoints[byte] = codePointOf(converter, byte);
    if (codePoints[byte]) wanted[*codePoints[byte]] = byte;
  }
  iconv_close(converter);

  std::ifstream hexFile(hexPath);
  if (!hexFile) {
    std::fprintf(stderr, "make_cp852_font: cannot read %s: %s (Debian package unifont)\n",
                 hexPath.c_str(), std::strerror(errno));
    return 1;
  }
  const auto digits = readGlyphDigits(hexFile, wanted);

  std::ostringstream source;
  source << "// Generated by make_cp852_font from " << hexPath << " (GNU Unifont) and iconv's "
         << "CP852 mapping. Do not edit.\n"
         << "#include \"platform/cp852_font.h\"\n\n"
         << "const std::array<Glyph, 256> cp852Font = {{\n";
  bool missingProgramCharacter = false;
  for (int byte = 0; byte < 256; ++byte) {
    std::optional<std::array<std::uint8_t, glyphRows>> glyph;
    std::string origin = "control byte, blank";
    if (codePoints[byte]) {
      const auto found = digits.find(*codePoints[byte]);
      origin = codePointName(*codePoints[byte]);
      if (found == digits.end()) {
        origin += ", not in Unifont: blank";
      } else {
        glyph = parseNarrowGlyph(found->second);
        if (!glyph) origin += ", not 8 x 16 in Unifont: blank";
      }
    } else if (!isControlByte(byte)) {
      origin = "no iconv mapping, blank";
    }
    if (!glyph && programWritesByte(byte)) {
      std::fprintf(stderr, "make_cp852_font: byte %s (%s) has no 8 x 16 glyph in %s\n",
                   hexByte(byte).c_str(), origin.c_str(), hexPath.c_str());
      missingProgramCharacter = true;
    }
    source << "    {{";
    for (int row = 0; row < glyphRows; ++row) {
      source << (row == 0 ? "" : ", ") << hexByte(glyph ? (*glyph)[row] : 0);
    }
    source << "}},  // " << hexByte(byte) << " " << origin << "\n";
  }
  source << "}};\n";
  if (missingProgramCharacter) return 1;

  // Written only when complete, so a failed run leaves no half table for the next build.
  std::ofstream output(outputPath, std::ios::trunc);
  output << source.str();
  output.close();
  if (!output) {
    std::fprintf(stderr, "make_cp852_font: cannot write %s: %s\n", outputPath.c_str(),
                 std::strerror(errno));
    return 1;
  }
  return 0;
}
