/*
 * Saves a drawn Screen with saveScreenPng and reads the file back in two ways: libpng decodes the
 * pixels, while readHeader takes the bit depth and colour type from the raw bytes, because the
 * decoder converts to whatever format is asked for. The pixels are held against colours worked out
 * by hand and against renderRgb.
 */
#include "platform/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct DecodedPng {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0;
  std::vector<std::uint8_t> rgb;
};

// Reads the file back with libpng's simplified API, asking for 8-bit RGB.
bool readPng(const std::string& path, DecodedPng& decoded) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  decoded.width = image.width;
  decoded.height = image.height;
  image.format = PNG_FORMAT_RGB;
  // The size follows from the format, so that is set first: 640 x 480 x 3 gives 921600 bytes.
  decoded.rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr) != 0;
}

// The header as written: 8 bits per channel, colour type RGB.
void readHeader(const std::string& path, DecodedPng& decoded) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // Signature (8 bytes), chunk length and type (8), width and height (8) come first, which puts
  // the two wanted bytes at offsets 24 and 25.
  std::uint8_t header[26] = {};
  ASSERT_EQ(std::fread(header, 1, sizeof header, file), sizeof header);
  std::fclose(file);
  decoded.bitDepth = header[24];
  decoded.colourType = header[25];
}

class PngWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name keep runs at the same time from sharing a file.
    path = (std::filesystem::temp_directory_path() /
            ("lumitakt-" + std::to_string(getpid()) + "-" + test->name() + ".png"))
               .string();
  }
  void TearDown() override { std::filesystem::remove(path); }

  std::string path;
};

TEST_F(PngWriter, SavesTheScreenAsRgbThroughThePalette) {
  Screen screen;
  screen.fillRect(0, 0, 639, 479, 1);
  // Corners are inclusive, so equal corners paint a single pixel.
  screen.fillRect(639, 479, 639, 479, 14);
  screen.fillRect(100, 200, 100, 200, 6);
  // Red sits in the low byte, then green and blue, each from 0 to 63: 63, 21 and 42 come out as
  // FF, 55 and AA.
  screen.setPaletteEntry(2, 63 + 256 * 21 + 65536L * 42);
  screen.fillRect(0, 479, 0, 479, 2);

  std::string reason;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(saveScreenPng(screen, file, reason)) << reason;
  // Closing flushes what stdio still buffers, so it can fail too and is checked.
  ASSERT_EQ(std::fclose(file), 0);
  DecodedPng decoded;
  ASSERT_TRUE(readPng(path, decoded));
  readHeader(path, decoded);
  EXPECT_EQ(decoded.width, 640u);
  EXPECT_EQ(decoded.height, 480u);
  EXPECT_EQ(decoded.bitDepth, 8);
  EXPECT_EQ(decoded.colourType, PNG_COLOR_TYPE_RGB);

  const auto rgbAt = [&](int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * 640 + x) * 3;
    return std::vector<int>{decoded.rgb[at], decoded.rgb[at + 1], decoded.rgb[at + 2]};
  };
  EXPECT_EQ(rgbAt(0, 0), (std::vector<int>{0x00, 0x00, 0xAA}));
  EXPECT_EQ(rgbAt(639, 479), (std::vector<int>{0xFF, 0xFF, 0x55}));
  EXPECT_EQ(rgbAt(100, 200), (std::vector<int>{0xAA, 0x55, 0x00}));
  EXPECT_EQ(rgbAt(0, 479), (std::vector<int>{0xFF, 0x55, 0xAA}));
  EXPECT_EQ(decoded.rgb, screen.renderRgb());
}

TEST_F(PngWriter, AFullDeviceFailsWithTheSystemsReason) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
  std::string reason;
  // The failure has to come from saveScreenPng itself, not from the close after it, even though
  // stdio may buffer the data first.
  EXPECT_FALSE(saveScreenPng(Screen{}, full, reason));
  std::fclose(full);
  EXPECT_EQ(reason, "No space left on device");
}

}  // namespace
