#include "platform/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Where libpng's callbacks leave the reason for a failure; plain data, because libpng unwinds
// with longjmp.
struct WriteTarget {
  std::FILE* file;
  char reason[256];
};

[[noreturn]] void failPng(png_structp png, png_const_charp message) {
  auto* target = static_cast<WriteTarget*>(png_get_error_ptr(png));
  if (target->reason[0] == '\0')
    std::snprintf(target->reason, sizeof target->reason, "%s", message);
  png_longjmp(png, 1);
}

void ignorePngWarning(png_structp, png_const_charp) {}

// Our own write callback, so a failed write reports the system's reason (a full disk, say).
void writeBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* target = static_cast<WriteTarget*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, target->file) != length) {
    std::snprintf(target->reason, sizeof target->reason, "%s", std::strerror(errno));
    png_error(png, target->reason);
  }
}

void flushBytes(png_structp) {}

// Holds no object with a destructor, so libpng's longjmp skips nothing.
bool writeRows(WriteTarget& target, png_bytep* rows) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, failPng, ignorePngWarning);
  if (png == nullptr) {
    std::snprintf(target.reason, sizeof target.reason, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    std::snprintf(target.reason, sizeof target.reason, "out of memory");
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &target, writeBytes, flushBytes);
  png_set_IHDR(png, info, screenWidth, screenHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool saveScreenPng(const Screen& screen, std::FILE* file, std::string& reason) {
  std::vector<std::uint8_t> rgb = screen.renderRgb();
  std::vector<png_bytep> rows(screenHeight);
  for (int y = 0; y < screenHeight; ++y) rows[y] = &rgb[y * screenWidth * 3];

  WriteTarget target{file, {}};
  bool written = writeRows(target, rows.data());
  // The last buffer goes out here, which is where a full disk usually shows.
  if (std::fflush(file) != 0 && written) {
    std::snprintf(target.reason, sizeof target.reason, "%s", std::strerror(errno));
    written = false;
  }
  if (!written) reason = target.reason;
  return written;
}
