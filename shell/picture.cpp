// The image side of a load: the current picture is recognised, decoded and turned into the
// display bitmap that the preview strip copies from.
#include <cstddef>
#include <new>

#include "../loading/image_loader.h"
#include "shell.h"

// The display header is handed to GDI as a BITMAPINFO.
static_assert(sizeof(DisplayHeaderInfo) == sizeof(BITMAPINFOHEADER), "header size");
static_assert(offsetof(DisplayHeaderInfo, biWidth) == offsetof(BITMAPINFOHEADER, biWidth), "");
static_assert(offsetof(DisplayHeaderInfo, biHeight) == offsetof(BITMAPINFOHEADER, biHeight), "");
static_assert(offsetof(DisplayHeaderInfo, biPlanes) == offsetof(BITMAPINFOHEADER, biPlanes), "");
static_assert(offsetof(DisplayHeaderInfo, biBitCount) == offsetof(BITMAPINFOHEADER, biBitCount),
              "");
static_assert(offsetof(DisplayHeaderInfo, biCompression) ==
                  offsetof(BITMAPINFOHEADER, biCompression),
              "");
static_assert(offsetof(DisplayHeaderInfo, biSizeImage) == offsetof(BITMAPINFOHEADER, biSizeImage),
              "");
static_assert(offsetof(DisplayHeaderInfo, biClrUsed) == offsetof(BITMAPINFOHEADER, biClrUsed), "");
static_assert(offsetof(DisplayHeaderInfo, biClrImportant) ==
                  offsetof(BITMAPINFOHEADER, biClrImportant),
              "");
static_assert(offsetof(DisplayHeader, bmiColors) == offsetof(BITMAPINFO, bmiColors), "");
static_assert(sizeof(DisplayColor) == sizeof(RGBQUAD), "");

bool (*g_decodeImage)(const char *, int, ImageBuffer *, DisplayHeader *) = DecodeImageFile;

void DiscardPicture() {
  delete g_app.currentImage;
  g_app.currentImage = nullptr;
  if (g_app.displayBitmap)
    DeleteObject(g_app.displayBitmap);
  g_app.displayBitmap = nullptr;
}

// A device-dependent bitmap in the screen's format, made once per load so that every paint is a
// plain block copy. Not checked: a refused bitmap leaves the picture to be painted black.
static void MakeDisplayBitmap() {
  const BITMAPINFO *info = reinterpret_cast<const BITMAPINFO *>(&g_app.displayHeader);
  HDC dc = GetWindowDC(g_app.mainWindow);
  g_app.displayBitmap = CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, g_app.currentImage->pixels,
                                       info, DIB_RGB_COLORS);
  ReleaseDC(g_app.mainWindow, dc);
}

static bool Decode(const char *path, int kind) {
  try {
    return g_decodeImage(path, kind, g_app.currentImage, &g_app.displayHeader);
  } catch (const std::exception &) {
    return false; // nothing may unwind through the window procedures
  }
}

bool LoadPicture(const char *path) {
  ImageKind kind = DetectImageKind(path);
  if (kind == ImageKind::Unknown)
    return false;
  g_app.currentImage = new (std::nothrow) ImageBuffer;
  if (!g_app.currentImage || !Decode(path, int(kind)))
    return false;
  MakeDisplayBitmap();
  return true;
}
