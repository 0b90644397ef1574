// Helpers for driving velbrix's real windows in-process (see shell_fixture.h).
#include "shell_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <shlobj.h>

#include "image_loader.h"

// Writes the low byte first (little-endian), so 0x1234 becomes the bytes 0x34, 0x12.
static void PutU16(std::string &s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
// Splits the value into halves, low half first, so 40 is written as 28 00 00 00.
static void PutU32(std::string &s, uint32_t v) {
  PutU16(s, v & 0xFFFF);
  PutU16(s, v >> 16);
}

// File header and 40-byte information header for an uncompressed bitmap.
static std::string BmpHeaders(int bits, int width, int height, int colours, size_t pixelBytes) {
  std::string s = "BM";
  // The pixels start after the 14-byte file header, the 40-byte information header and 4 bytes per
  // table entry: an 8-bit picture with 256 colours starts at 14 + 40 + 1024 = 1078.
  uint32_t offset = 14 + 40 + colours * 4;
  // The file-size field counts the headers, the table and the pixels.
  PutU32(s, uint32_t(offset + pixelBytes));
  PutU32(s, 0);
  PutU32(s, offset);
  PutU32(s, 40);
  PutU32(s, uint32_t(width));
  // A positive height marks the rows as bottom-up, which is why the writers store picture row y at
  // height - 1 - y.
  PutU32(s, uint32_t(height));
  PutU16(s, 1);
  PutU16(s, uint32_t(bits));
  // Compression, image size, both resolutions, colours used and colours important are all zero,
  // which means uncompressed and a full table of 1 << bits entries.
  for (int i = 0; i < 6; ++i)
    PutU32(s, 0);
  return s;
}

void WriteBmp24(const std::string &path, const TestPicture &picture) {
  // Each row is padded to a multiple of 4 bytes: width 5 gives 15 bytes, rounded up to 16.
  size_t stride = (size_t(picture.width) * 3 + 3) & ~size_t(3);
  std::string pixels(stride * picture.height, '\0');
  for (int y = 0; y < picture.height; ++y) {
    char *row = &pixels[stride * (picture.height - 1 - y)];
    for (int x = 0; x < picture.width; ++x) {
      COLORREF c = picture.colour(x, y);
      // Each pixel is stored in blue, green, red order.
      row[3 * x] = char(GetBValue(c));
      row[3 * x + 1] = char(GetGValue(c));
      row[3 * x + 2] = char(GetRValue(c));
    }
  }
  WriteBytes(path, BmpHeaders(24, picture.width, picture.height, 0, pixels.size()) + pixels);
}

void WriteBmpIndexed(const std::string &path, int bits, int width, int height,
                     const std::vector<COLORREF> &palette,
                     const std::function<int(int x, int y)> &index) {
  int colours = 1 << bits;
  // The stride is bits per row rounded up to whole bytes, then to 4 bytes: width 5 at 4 bits is 20
  // bits, so 3 bytes, padded to 4.
  size_t stride = ((size_t(width) * bits + 7) / 8 + 3) & ~size_t(3);
  std::string pixels(stride * height, '\0');
  for (int y = 0; y < height; ++y) {
    uint8_t *row = reinterpret_cast<uint8_t *>(&pixels[stride * (height - 1 - y)]);
    for (int x = 0; x < width; ++x) {
      int bit = x * bits;
      // Pixels are packed from the high bit down into the zero-filled row: at 4 bits, x = 0 shifts
      // left by 4 and x = 1 shifts by 0.
      row[bit / 8] |= uint8_t(index(x, y) << (8 - bits - bit % 8));
    }
  }
  std::string table;
  for (int i = 0; i < colours; ++i) {
    // A palette shorter than 1 << bits is padded with black entries.
    COLORREF c = i < int(palette.size()) ? palette[i] : 0;
    table += char(GetBValue(c));
    table += char(GetGValue(c));
    table += char(GetRValue(c));
    table += '\0';
  }
  WriteBytes(path, BmpHeaders(bits, width, height, colours, pixels.size()) + table + pixels);
}

void WriteBytes(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  // On failure the assertion returns from this function, so nothing is written.
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string ScratchPath(const std::string &name) {
  char full[MAX_PATH];
  // Resolves the name against the current directory; n is the length without the terminator.
  DWORD n = GetFullPathNameA(name.c_str(), MAX_PATH, full, nullptr);
  return std::string(full, n);
}

HDROP MakeDrop(const std::vector<std::string> &paths) {
  // The extra byte is the zero that ends the list after the last path's own terminator.
  size_t bytes = sizeof(DROPFILES) + 1;
  for (const std::string &p : paths)
    bytes += p.size() + 1;
  // GHND memory is moveable and zero-filled.
  HGLOBAL memory = GlobalAlloc(GHND, bytes);
  auto *drop = static_cast<DROPFILES *>(GlobalLock(memory));
  // pFiles is the offset of the path list from the start of the structure.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = FALSE;
  char *at = reinterpret_cast<char *>(drop + 1);
  for (const std::string &p : paths) {
    std::memcpy(at, p.c_str(), p.size() + 1);
    at += p.size() + 1;
  }
  *at = 0;
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

void PumpMessages() {
  MSG msg;
  // Drains only the messages already waiting and returns once the queue is empty.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Posting the quit message again leaves it for RunMessageLoop, for example in Close.
      PostQuitMessage(int(msg.wParam)); // leave it for whoever runs the loop
      return;
    }
    // Panel keystrokes go through dialog navigation first, as in the program's loop, so Esc or Tab
    // act on the panel.
    if (g_app.panelWindow && IsDialogMessageA(g_app.panelWindow, &msg))
      continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

std::string WindowText(HWND window) {
  char text[2048] = "";
  // Longer text is cut to 2047 characters.
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::string ControlText(int id) {
  return WindowText(GetDlgItem(g_app.panelWindow, id));
}
bool ControlEnabled(int id) {
  return IsWindowEnabled(GetDlgItem(g_app.panelWindow, id)) != 0;
}
bool ControlVisible(int id) {
  return (GetWindowLongA(GetDlgItem(g_app.panelWindow, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

COLORREF StripPixels::At(int x, int y) const {
  // The row is selected with y * width, top row first.
  uint32_t v = bgrx[size_t(y) * width + x];
  return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

StripPixels CaptureStrip() {
  UpdateWindow(g_app.mainWindow);
  StripPixels strip;
  RECT client;
  GetClientRect(g_app.mainWindow, &client);
  strip.width = client.right;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = strip.width;
  // A negative height makes the section top-down, so bgrx row 0 is the strip's top row.
  info.bmiHeader.biHeight = -kStripHeight; // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void *bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC window = GetDC(g_app.mainWindow);
  HDC memory = CreateCompatibleDC(window);
  HGDIOBJ old = SelectObject(memory, section);
  // Copies the top kStripHeight rows of the main window's client area.
  BitBlt(memory, 0, 0, strip.width, kStripHeight, window, 0, 0, SRCCOPY);
  // Makes the copy finish before the section's bits are read.
  GdiFlush();
  const uint32_t *p = static_cast<const uint32_t *>(bits);
  strip.bgrx.assign(p, p + size_t(strip.width) * kStripHeight);
  // The section is deselected before the DC and section are deleted.
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(g_app.mainWindow, window);
  DeleteObject(section);
  return strip;
}

bool NearColour(COLORREF a, COLORREF b, int tolerance) {
  return std::abs(int(GetRValue(a)) - int(GetRValue(b))) <= tolerance &&
         std::abs(int(GetGValue(a)) - int(GetGValue(b))) <= tolerance &&
         std::abs(int(GetBValue(a)) - int(GetBValue(b))) <= tolerance;
}

bool IsPatternColour(COLORREF c) {
  return NearColour(c, RGB(40, 40, 40));
}

// Only one hook can be active at a time; constructing a second one replaces the first here.
static ModalHook *g_activeHook = nullptr;

// A thread timer: its messages reach every nested modal loop of this thread.
ModalHook::ModalHook(std::function<void(const ModalSeen &)> action)
    : timer_(SetTimer(nullptr, 0, 40, Tick)), action_(std::move(action)) {
  // The timer callback has no context argument, so Tick reaches this instance through
  // g_activeHook.
  g_activeHook = this;
}

ModalHook::~ModalHook() {
  KillTimer(nullptr, timer_);
  g_activeHook = nullptr;
}

static BOOL CALLBACK LongestStatic(HWND child, LPARAM found) {
  char cls[32] = "";
  GetClassNameA(child, cls, sizeof cls);
  std::string text = WindowText(child);
  auto *best = reinterpret_cast<std::string *>(found);
  // The class name is compared without regard to case; the longest text found so far is kept.
  if (_stricmp(cls, "Static") == 0 && text.size() > best->size())
    *best = text;
  return TRUE;
}

BOOL CALLBACK ModalHook::Visit(HWND window, LPARAM) {
  char cls[32] = "";
  GetClassNameA(window, cls, sizeof cls);
  // Only visible, enabled dialogs are offered; an owner disabled by a box it has opened is passed
  // over.
  if (std::strcmp(cls, "#32770") != 0 || !IsWindowVisible(window) || !IsWindowEnabled(window))
    return TRUE;
  // The timer fires every 40 ms, so handled_ makes sure each window reaches the action only once.
  for (HWND done : g_activeHook->handled_)
    if (done == window)
      return TRUE;
  g_activeHook->handled_.push_back(window);
  // The text starts empty and is filled by LongestStatic.
  ModalSeen seen{window, WindowText(window), "", GetWindow(window, GW_OWNER)};
  EnumChildWindows(window, LongestStatic, reinterpret_cast<LPARAM>(&seen.text));
  g_activeHook->seen.push_back(seen);
  g_activeHook->action_(seen);
  return TRUE;
}

void CALLBACK ModalHook::Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (g_activeHook)
    EnumThreadWindows(GetCurrentThreadId(), Visit, 0);
}

void ShellTest::Start(const char *args) {
  // If start-up fails, the assertion returns before started_ is set, so TearDown does not call
  // Close.
  ASSERT_EQ(StartVelbrix(GetModuleHandleA(nullptr), args), 0);
  started_ = true;
  PumpMessages();
}

int ShellTest::Close() {
  if (g_app.mainWindow)
    PostMessageA(g_app.mainWindow, WM_CLOSE, 0, 0);
  int code = RunMessageLoop();
  EndVelbrix();
  started_ = false;
  return code;
}

void ShellTest::TearDown() {
  if (started_)
    Close();
  // Puts back the hooks that tests replace, so the next test starts with the real dialog and
  // decoder.
  g_openFileDialog = GetOpenFileNameA;
  g_decodeImage = DecodeImageFile;
}

void ShellTest::Type(const std::string &text) {
  HWND edit = GetDlgItem(g_app.panelWindow, IDC_PATH);
  // The character goes through uint8_t so that bytes above 127 are not sign-extended.
  for (char c : text)
    SendMessageA(edit, WM_CHAR, WPARAM(uint8_t(c)), 1);
}

void ShellTest::SetPath(const std::string &path) {
  SetDlgItemTextA(g_app.panelWindow, IDC_PATH, path.c_str());
}

void ShellTest::Repaint() {
  InvalidatePreview();
  UpdateWindow(g_app.mainWindow);
}

void ShellTest::Mouse(UINT message, int x, int y, WPARAM keys) {
  // MAKELPARAM puts x in the low word and y in the high word.
  SendMessageA(g_app.mainWindow, message, keys, MAKELPARAM(x, y));
}

// Pattern pixels lie on lines rising to the right: the next one up and right is one too.
void ExpectPatternIn(const StripPixels &s, int left, int top, int right, int bottom) {
  int lines = 0, black = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      COLORREF c = s.At(x, y);
      ASSERT_TRUE(c == RGB(0, 0, 0) || IsPatternColour(c)) << x << "," << y << " " << std::hex << c;
      if (IsPatternColour(c)) {
        ++lines;
        // Pixels on the right or top edge of the rectangle have no up-right neighbour inside it
        // and are not checked.
        if (x + 1 < right && y > top) {
          ASSERT_TRUE(IsPatternColour(s.At(x + 1, y - 1))) << x << "," << y;
        }
      } else {
        ++black;
      }
    }
  EXPECT_GT(lines, 0);
  EXPECT_GT(black, lines); // one pixel in eight per row
}

void ExpectPatternBesideAndBelow(const StripPixels &s, int width, int height) {
  // The first area is the rows beside the picture, right of its width; the second covers the full
  // width below it, down to row 128.
  ExpectPatternIn(s, width, 0, s.width, height);
  ExpectPatternIn(s, 0, height, s.width, 128);
}
