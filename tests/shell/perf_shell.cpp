// Timings of velbrix's window side under Wine, run by hand (not a test):
//   perf_shell [size]   default 4096: a size x size 24-bit picture
// Prints start-up time, the time from SetDlgItemTextA of the path to the end of the load, the
// time of 100 repaints of the strip, and the time of a keystroke whose text names no file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image_loader.h"
#include "shell_fixture.h"

static double Now() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return double(t.QuadPart) / double(f.QuadPart);
}

static int g_decodes;
static double g_decodeSeconds;
static bool CountingDecode(const char *path, int kind, ImageBuffer *image, DisplayHeader *header) {
  ++g_decodes;
  double t0 = Now();
  bool decoded = DecodeImageFile(path, kind, image, header);
  g_decodeSeconds = Now() - t0;
  return decoded;
}

static void TimeLoad(const std::string &path) {
  g_decodes = 0;
  double t0 = Now();
  SetDlgItemTextA(g_app.panelWindow, IDC_PATH, path.c_str());
  double t1 = Now();
  HBITMAP bitmap = g_app.displayBitmap;
  std::printf("%s: load %.1f ms (%d decode: %.1f ms; the rest is mostly the display bitmap), "
              "info \"%s\"\n",
              path.c_str(), (t1 - t0) * 1e3, g_decodes, g_decodeSeconds * 1e3,
              ControlText(IDC_INFO).c_str());
  // The display bitmap's part on its own: the same call once more, and its release.
  if (g_app.currentImage) {
    HDC dc = GetWindowDC(g_app.mainWindow);
    const auto *info = reinterpret_cast<const BITMAPINFO *>(&g_app.displayHeader);
    t0 = Now();
    HBITMAP again = CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, g_app.currentImage->pixels, info,
                                   DIB_RGB_COLORS);
    t1 = Now();
    DeleteObject(again);
    double t2 = Now();
    ReleaseDC(g_app.mainWindow, dc);
    std::printf("  CreateDIBitmap alone %.1f ms, its DeleteObject %.1f ms\n", (t1 - t0) * 1e3,
                (t2 - t1) * 1e3);
  }
  UpdateWindow(g_app.mainWindow);
  t0 = Now();
  for (int i = 0; i < 100; ++i) {
    InvalidatePreview();
    UpdateWindow(g_app.mainWindow);
  }
  GdiFlush();
  t1 = Now();
  std::printf("  100 repaints: %.2f ms (%.3f ms each); display bitmap %s\n", (t1 - t0) * 1e3,
              (t1 - t0) * 10, g_app.displayBitmap == bitmap ? "kept" : "REMADE");
}

int main(int argc, char **argv) {
  int size = argc > 1 ? std::atoi(argv[1]) : 4096;
  std::string path = ScratchPath("perf" + std::to_string(size) + ".bmp");
  WriteBmp24(path, {size, size, [](int x, int y) { return RGB(x, y, x ^ y); }});
  double t0 = Now();
  if (StartVelbrix(GetModuleHandleA(nullptr), "") != 0)
    return 1;
  std::printf("start-up: %.1f ms\n", (Now() - t0) * 1e3);
  g_decodeImage = CountingDecode;
  for (int i = 2; i < argc; ++i)
    TimeLoad(argv[i]);
  TimeLoad(path);
  TimeLoad(path);

  // A keystroke whose text names no file: detection only.
  HWND edit = GetDlgItem(g_app.panelWindow, IDC_PATH);
  SetDlgItemTextA(g_app.panelWindow, IDC_PATH, (path + "x").c_str());
  g_decodes = 0;
  t0 = Now();
  for (int i = 0; i < 100; ++i) {
    SendMessageA(edit, WM_CHAR, 'y', 1);
  }
  double t1 = Now();
  std::printf("100 keystrokes naming no file: %.2f ms (%.3f ms each), %d decodes, image %s\n",
              (t1 - t0) * 1e3, (t1 - t0) * 10, g_decodes, g_app.currentImage ? "SET" : "none");
  t0 = Now();
  ShowWindow(g_app.mainWindow, SW_HIDE);
  std::printf("hide: %.1f ms\n", (Now() - t0) * 1e3);
  t0 = Now();
  PostMessageA(g_app.mainWindow, WM_CLOSE, 0, 0);
  RunMessageLoop();
  EndVelbrix();
  std::printf("shutdown: %.1f ms\n", (Now() - t0) * 1e3);
  return 0;
}
