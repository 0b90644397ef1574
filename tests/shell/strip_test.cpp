// The preview strip, checked by the pixels it paints: the pattern, the notice, the picture,
// scrolling by right-drag, hover coordinates, picking the key colour and the cursors.
#include <algorithm>
#include <cstring>

#include "shell_fixture.h"

namespace {

using StripTest = ShellTest;

// A picture whose every pixel tells its own position.
COLORREF PositionColour(int x, int y) {
  return RGB(x & 255, y & 255, (x >> 8) * 16 + (y >> 8));
}

std::string WritePositions(const char *name, int w, int h) {
  std::string path = ScratchPath(name);
  WriteBmp24(path, {w, h, PositionColour});
  return path;
}

// The box of pixels in rows top to bottom that differ from the background: a text's box.
RECT TextBox(const StripPixels &s, const std::function<bool(COLORREF)> &background, int top = 0,
             int bottom = 128) {
  RECT box = {s.width, 128, -1, -1};
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < s.width; ++x)
      if (!background(s.At(x, y))) {
        box.left = std::min<LONG>(box.left, x);
        box.right = std::max<LONG>(box.right, x + 1);
        box.top = std::min<LONG>(box.top, y);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
  return box;
}

SIZE DefaultFontExtent(const char *text) {
  HDC dc = GetDC(g_app.mainWindow);
  SIZE size;
  GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &size);
  ReleaseDC(g_app.mainWindow, dc);
  return size;
}

bool HasTextColour(const StripPixels &s, RECT box) {
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x)
      if (NearColour(s.At(x, y), RGB(120, 120, 120), 2))
        return true;
  return false;
}

TEST_F(StripTest, WithoutImagePatternAndNotice) {
  Start();
  StripPixels s = CaptureStrip();
  ExpectPatternIn(s, 0, 0, s.width, 60);
  ExpectPatternIn(s, 0, 90, s.width, 128);
  // The notice: an opaque black box centred at the top 64, its blanks widening it.
  SIZE text = DefaultFontExtent(" no file loaded ");
  // Its first row holds no glyph pixels, only the box.
  int centre = s.width >> 1, left = centre, right = centre;
  while (left > 0 && !IsPatternColour(s.At(left - 1, 64)))
    --left;
  while (right < s.width && !IsPatternColour(s.At(right, 64)))
    ++right;
  // The pattern's black gaps are a few pixels wide: the box is known within them.
  EXPECT_NEAR(right - left, text.cx, 8);
  EXPECT_NEAR((left + right) / 2.0, centre, 4);
  EXPECT_TRUE(HasTextColour(s, {left, 64, right, 64 + text.cy}));
  ExpectPatternIn(s, 0, 64, left - 8, 64 + text.cy);
  ExpectPatternIn(s, right + 8, 64, s.width, 64 + text.cy);
  for (int x = 0; x < s.width; ++x) {
    EXPECT_TRUE(IsPatternColour(s.At(x, 63)) || s.At(x, 63) == RGB(0, 0, 0)) << x;
  }
}

TEST_F(StripTest, SmallImageTopLeftWithPatternBesideAndBelow) {
  Start(WritePositions("small.bmp", 40, 30).c_str());
  StripPixels s = CaptureStrip();
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      ASSERT_TRUE(NearColour(s.At(x, y), PositionColour(x, y), 4)) << x << "," << y;
  ExpectPatternBesideAndBelow(s, 40, 30);
}

TEST_F(StripTest, PalettedImagesShowTheirColours) {
  const std::vector<COLORREF> palette = {RGB(255, 0, 0),     RGB(0, 255, 0),   RGB(0, 0, 255),
                                         RGB(255, 255, 0),   RGB(0, 255, 255), RGB(255, 0, 255),
                                         RGB(255, 255, 255), RGB(128, 64, 32)};
  for (int bits : {1, 4, 8}) {
    SCOPED_TRACE(bits);
    std::string path = ScratchPath("pal" + std::to_string(bits) + ".bmp");
    int colours = std::min(1 << bits, int(palette.size()));
    auto index = [colours](int x, int y) { return (x / 3 + y) % colours; };
    WriteBmpIndexed(path, bits, 21, 11, palette, index);
    Start(path.c_str());
    EXPECT_EQ(ControlText(IDC_INFO), "21x11, " + std::to_string(bits) + "bpp");
    StripPixels s = CaptureStrip();
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 21; ++x)
        ASSERT_TRUE(NearColour(s.At(x, y), palette[index(x, y)], 4)) << x << "," << y;
    Close();
  }
}

TEST_F(StripTest, FailedDecodeIsBlack) {
  std::string path = ScratchPath("bad.gif");
  WriteBytes(path, "GIF");
  Start(path.c_str());
  ASSERT_NE(g_app.currentImage, nullptr);
  StripPixels s = CaptureStrip();
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < s.width; ++x)
      ASSERT_EQ(s.At(x, y), RGB(0, 0, 0)) << x << "," << y;
}

TEST_F(StripTest, ResultTextIsCentredAndGoesWithALeftClick) {
  std::string path = ScratchPath("white.bmp");
  WriteBmp24(path, {800, 200, [](int, int) { return RGB(255, 255, 255); }});
  Start(path.c_str());
  static const char kText[] = " done: 1234 bytes ";
  g_app.resultText = kText;
  Repaint();
  StripPixels s = CaptureStrip();
  auto white = [](COLORREF c) { return c == RGB(255, 255, 255); };
  RECT box = TextBox(s, white);
  SIZE text = DefaultFontExtent(kText);
  EXPECT_EQ(box.top, 64);
  EXPECT_EQ(box.bottom - box.top, text.cy);
  EXPECT_NEAR((box.left + box.right) / 2.0, s.width >> 1, 1.0);
  EXPECT_EQ(box.right - box.left, text.cx);
  EXPECT_TRUE(HasTextColour(s, box));

  Mouse(WM_LBUTTONDOWN, s.width - 1, 127, MK_LBUTTON);
  EXPECT_EQ(g_app.resultText, nullptr);
  s = CaptureStrip();
  EXPECT_EQ(TextBox(s, white).right, -1); // all white again
}

// The lines the paint gives a text, laid out in the window's own font for the strip's width.
std::vector<StripTextLine> Layout(const char *text) {
  HDC dc = GetDC(g_app.mainWindow);
  RECT client;
  GetClientRect(g_app.mainWindow, &client);
  std::vector<StripTextLine> lines = LayoutStripText(dc, client.right, text);
  ReleaseDC(g_app.mainWindow, dc);
  return lines;
}

bool AllBlanks(const std::string &text) {
  return text.find_first_not_of(' ') == std::string::npos;
}

// The lines hold the text's characters in order from its beginning, leaving out only the blanks at
// a break; gives where the last line ends in the text.
size_t ExpectTextInOrder(const std::string &text, const std::vector<std::string> &lines) {
  size_t at = 0;
  for (const std::string &line : lines) {
    SCOPED_TRACE(line);
    size_t found = text.find(line, at);
    EXPECT_NE(found, std::string::npos);
    if (found == std::string::npos)
      return at;
    EXPECT_TRUE(AllBlanks(text.substr(at, found - at)));
    at = found + line.size();
  }
  return at;
}

std::vector<std::string> Texts(const std::vector<StripTextLine> &lines) {
  std::vector<std::string> texts;
  for (const StripTextLine &line : lines)
    texts.push_back(line.text);
  return texts;
}

// The strip painted over a white picture shows each line's box where the layout puts it, as wide
// as the font makes the line (so nothing of it is cut), all of it inside the strip, one font
// height under the other, and touches no other pixel.
void ExpectPaintedLines(const StripPixels &s, const std::vector<StripTextLine> &lines) {
  auto white = [](COLORREF c) { return c == RGB(255, 255, 255); };
  int height = DefaultFontExtent("x").cy;
  int top = lines.front().box.top;
  for (const StripTextLine &line : lines) {
    SCOPED_TRACE(line.text);
    EXPECT_EQ(line.box.top, top);
    EXPECT_EQ(line.box.bottom, top + height);
    EXPECT_GE(line.box.left, 0);
    EXPECT_LE(line.box.right, s.width);
    EXPECT_NEAR((line.box.left + line.box.right) / 2.0, s.width >> 1, 1.0);
    EXPECT_EQ(line.box.right - line.box.left, DefaultFontExtent(line.text.c_str()).cx);
    RECT painted = TextBox(s, white, top, std::min(top + height, 128));
    EXPECT_EQ(painted.top, line.box.top);
    EXPECT_EQ(painted.bottom, line.box.bottom);
    EXPECT_NEAR(painted.left, line.box.left, 1);
    EXPECT_EQ(painted.right - painted.left, line.box.right - line.box.left);
    EXPECT_TRUE(HasTextColour(s, painted));
    top += height;
  }
  for (int y = 0; y < 128; ++y) {
    if (y >= lines.front().box.top && y < top)
      continue;
    for (int x = 0; x < s.width; ++x) {
      ASSERT_TRUE(white(s.At(x, y))) << x << "," << y;
    }
  }
}

// A result text wider than the strip: broken at blanks onto further centred lines, the first
// where a single line would stand, and each line readable in full. A word too wide for any line
// is broken between its characters.
TEST_F(StripTest, LongResultTextIsBrokenOntoCentredLines) {
  std::string path = ScratchPath("white.bmp");
  WriteBmp24(path, {800, 200, [](int, int) { return RGB(255, 255, 255); }});
  Start(path.c_str());
  const std::string kTexts[] = {
      // Long under any font the system may lend Wine (a narrow one fits the issue's own
      // example, " error: tile 0 (x 0, y 0) has 35 colours ...", on one line).
      " error: 2 of 2 tiles have more than 15 colours (first: tile 0, x 0, y 0, 35 colours); "
      "use the 8bpp converter or reduce the colours ",
      "done: 123456 bytes written to Z:\\pictures\\" + std::string(80, 'w') + ".bin",
      std::string(150, 'W'),
  };
  for (const std::string &text : kTexts) {
    SCOPED_TRACE(text);
    g_app.resultText = text.c_str();
    Repaint();
    StripPixels s = CaptureStrip();
    ASSERT_GT(DefaultFontExtent(text.c_str()).cx, s.width); // would not fit on one line
    std::vector<StripTextLine> lines = Layout(text.c_str());
    ASSERT_GE(lines.size(), 2u);
    int block = int(lines.size()) * DefaultFontExtent("x").cy;
    EXPECT_EQ(lines.front().box.top, std::min(64, 128 - block)); // raised only to stay inside
    size_t end = ExpectTextInOrder(text, Texts(lines));
    EXPECT_TRUE(AllBlanks(text.substr(end))); // the whole text
    ExpectPaintedLines(s, lines);
  }
  g_app.resultText = nullptr;
}

// More lines than the strip's 128 rows hold: as many as fit, ending at the strip's bottom, the
// last one cut short with "..." after it.
TEST_F(StripTest, ResultTextTooLongForTheStripEndsInAnEllipsis) {
  std::string path = ScratchPath("white.bmp");
  WriteBmp24(path, {800, 200, [](int, int) { return RGB(255, 255, 255); }});
  Start(path.c_str());
  std::string text;
  for (int i = 0; i < 300; ++i)
    text += "word" + std::to_string(i) + " ";
  g_app.resultText = text.c_str();
  Repaint();
  StripPixels s = CaptureStrip();
  std::vector<StripTextLine> lines = Layout(text.c_str());
  int height = DefaultFontExtent("x").cy;
  ASSERT_EQ(int(lines.size()), 128 / height);
  EXPECT_EQ(lines.back().box.bottom, 128);
  std::vector<std::string> shown = Texts(lines);
  std::string &last = shown.back();
  ASSERT_GE(last.size(), 3u);
  EXPECT_EQ(last.substr(last.size() - 3), "...");
  last.resize(last.size() - 3);
  EXPECT_GT(ExpectTextInOrder(text, shown), text.size() / 10); // its beginning, whole up to the cut
  ExpectPaintedLines(s, lines);
  g_app.resultText = nullptr;
}

TEST_F(StripTest, RightPressBesideTheImageClearsTextWithoutRepaint) {
  Start(WritePositions("beside.bmp", 10, 10).c_str());
  g_app.resultText = "x";
  Mouse(WM_RBUTTONDOWN, 50, 50, MK_RBUTTON);
  EXPECT_EQ(g_app.resultText, nullptr);
  EXPECT_EQ(g_app.dragging, 0); // beside the picture: no drag
  RECT update;
  EXPECT_FALSE(GetUpdateRect(g_app.mainWindow, &update, FALSE));
}

TEST_F(StripTest, RightDragScrollsAndPaintClamps) {
  const int w = 900, h = 300;
  Start(WritePositions("big.bmp", w, h).c_str());
  StripPixels s = CaptureStrip();
  int cw = s.width;
  ASSERT_LT(cw, w);
  Mouse(WM_RBUTTONDOWN, 100, 60, MK_RBUTTON);
  EXPECT_EQ(g_app.dragging, 1);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_SIZEALL));
  EXPECT_EQ(GetCapture(), g_app.mainWindow);
  Mouse(WM_MOUSEMOVE, 60, 40, MK_RBUTTON); // pointer left and up: the picture follows it
  EXPECT_EQ(g_app.scrollX, 40);
  EXPECT_EQ(g_app.scrollY, 20);
  s = CaptureStrip();
  EXPECT_TRUE(NearColour(s.At(0, 0), PositionColour(40, 20), 4));
  EXPECT_TRUE(NearColour(s.At(cw - 1, 127), PositionColour(40 + cw - 1, 147), 4));

  Mouse(WM_MOUSEMOVE, -3000, -3000, MK_RBUTTON); // far beyond the range
  EXPECT_EQ(g_app.scrollX, 40 + 3060);           // not clamped between paints
  s = CaptureStrip();
  EXPECT_EQ(g_app.scrollX, w - cw);
  EXPECT_EQ(g_app.scrollY, h - 128);
  EXPECT_TRUE(NearColour(s.At(cw - 1, 127), PositionColour(w - 1, h - 1), 4));

  Mouse(WM_MOUSEMOVE, 3000, 3000, MK_RBUTTON); // right and down: back to the origin
  s = CaptureStrip();
  EXPECT_EQ(g_app.scrollX, 0);
  EXPECT_EQ(g_app.scrollY, 0);
  EXPECT_TRUE(NearColour(s.At(0, 0), PositionColour(0, 0), 4));

  EXPECT_EQ(SendMessageA(g_app.mainWindow, WM_RBUTTONUP, 0, MAKELPARAM(5, 5)), 0);
  EXPECT_EQ(g_app.dragging, 0);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(StripTest, SmallImageDoesNotMoveWhenDragged) {
  Start(WritePositions("still.bmp", 30, 20).c_str());
  Mouse(WM_RBUTTONDOWN, 10, 10, MK_RBUTTON);
  Mouse(WM_MOUSEMOVE, 2, 3, MK_RBUTTON);
  StripPixels s = CaptureStrip();
  EXPECT_EQ(g_app.scrollX, 0);
  EXPECT_EQ(g_app.scrollY, 0);
  EXPECT_TRUE(NearColour(s.At(5, 5), PositionColour(5, 5), 4));
  Mouse(WM_RBUTTONUP, 2, 3);
}

TEST_F(StripTest, HoverShowsCoordinatesAndTheSizeComesBack) {
  Start(WritePositions("hover.bmp", 50, 60).c_str());
  Mouse(WM_MOUSEMOVE, 12, 34);
  EXPECT_EQ(ControlText(IDC_INFO), "12/34");
  EXPECT_EQ(g_app.hovering, 1);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_CROSS));
  EXPECT_EQ(GetCapture(), g_app.mainWindow);
  Mouse(WM_MOUSEMOVE, 55, 34); // onto the pattern beside the picture
  EXPECT_EQ(ControlText(IDC_INFO), "50x60, 24bpp");
  EXPECT_EQ(g_app.hovering, 0);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(GetCapture(), nullptr);
  Mouse(WM_MOUSEMOVE, 3, 4);
  Mouse(WM_MOUSEMOVE, -1, 4); // left of the window: negative counts as off the picture
  EXPECT_EQ(ControlText(IDC_INFO), "50x60, 24bpp");

  // During a drag the last coordinates stay; the release brings the size text back.
  Mouse(WM_MOUSEMOVE, 7, 8);
  Mouse(WM_RBUTTONDOWN, 7, 8, MK_RBUTTON);
  Mouse(WM_MOUSEMOVE, 9, 9, MK_RBUTTON);
  EXPECT_EQ(ControlText(IDC_INFO), "7/8");
  Mouse(WM_RBUTTONUP, 9, 9);
  EXPECT_EQ(ControlText(IDC_INFO), "50x60, 24bpp");
}

TEST_F(StripTest, WithoutImageEveryMoveSetsTheArrow) {
  Start();
  SetCursor(LoadCursorA(nullptr, IDC_CROSS));
  Mouse(WM_MOUSEMOVE, 10, 10);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(ControlText(IDC_INFO), "n/a");
}

TEST_F(StripTest, LeftClickPicksAColour) {
  std::string path = ScratchPath("pick24.bmp");
  WriteBmp24(path, {20, 10, [](int x, int y) {
                      return x == 3 && y == 2 ? RGB(255, 128, 0) : RGB(1, 2, 3);
                    }});
  Start(path.c_str());
  Mouse(WM_LBUTTONDOWN, 3, 2, MK_LBUTTON);
  EXPECT_EQ(ControlText(IDC_RED), "255");
  EXPECT_EQ(ControlText(IDC_GREEN), "128");
  EXPECT_EQ(ControlText(IDC_BLUE), "0");
  Mouse(WM_LBUTTONDOWN, 25, 2, MK_LBUTTON);  // beside the picture: nothing changes
  Mouse(WM_LBUTTONDBLCLK, 0, 0, MK_LBUTTON); // a double click's second press is no press
  EXPECT_EQ(ControlText(IDC_RED), "255");
  EXPECT_EQ(ControlText(IDC_PALETTE_INDEX), "");
}

TEST_F(StripTest, LeftClickPicksAPaletteIndexAfterScrolling) {
  std::string path = ScratchPath("pick8.bmp");
  std::vector<COLORREF> palette(256);
  WriteBmpIndexed(path, 8, 800, 200, palette, [](int x, int y) { return (x + y) % 251; });
  Start(path.c_str());
  Mouse(WM_RBUTTONDOWN, 50, 50, MK_RBUTTON);
  Mouse(WM_MOUSEMOVE, 40, 45, MK_RBUTTON);
  Mouse(WM_RBUTTONUP, 40, 45);
  Repaint();
  Mouse(WM_LBUTTONDOWN, 100, 70, MK_LBUTTON); // column 110, row 75
  EXPECT_EQ(ControlText(IDC_PALETTE_INDEX), std::to_string((110 + 75) % 251));
  EXPECT_EQ(ControlText(IDC_RED), "");
}

// A paint is one block copy from the bitmap made at load time: the handle stays the same
// through repaints and scrolling.
TEST_F(StripTest, DisplayBitmapIsMadeOncePerLoad) {
  std::string path = WritePositions("once.bmp", 500, 300);
  Start(path.c_str());
  HBITMAP bitmap = g_app.displayBitmap;
  ASSERT_NE(bitmap, nullptr);
  BITMAP bm;
  GetObjectA(bitmap, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 500);
  EXPECT_EQ(bm.bmHeight, 300);
  EXPECT_EQ(g_app.displayHeader.bmiHeader.biBitCount, 24);
  Mouse(WM_RBUTTONDOWN, 10, 10, MK_RBUTTON);
  for (int i = 0; i < 10; ++i) {
    Mouse(WM_MOUSEMOVE, 10 - i, 10 - i, MK_RBUTTON);
    Repaint();
  }
  Mouse(WM_RBUTTONUP, 0, 0);
  EXPECT_EQ(g_app.displayBitmap, bitmap);
  SetPath(path); // a new load replaces it
  EXPECT_EQ(GetObjectType(bitmap), 0u);
}

} // namespace
