// The display header: a bitmap information header followed by a 256-entry colour table, laid out
// exactly like the platform's BITMAPINFO so the Win32 side can hand it to CreateDIBitmap as is.
#pragma once
#include <cstddef>
#include <cstdint>

struct DisplayHeaderInfo {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};

struct DisplayColor {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};

struct DisplayHeader {
  DisplayHeaderInfo bmiHeader;
  DisplayColor bmiColors[256];
};

static_assert(sizeof(DisplayHeaderInfo) == 40, "bitmap information header is 40 bytes");
static_assert(offsetof(DisplayHeaderInfo, biBitCount) == 14, "BITMAPINFOHEADER layout");
static_assert(offsetof(DisplayHeaderInfo, biClrImportant) == 36, "BITMAPINFOHEADER layout");
static_assert(sizeof(DisplayHeader) == 40 + 256 * 4, "header plus 256 RGBQUADs");
