// Every kind of picture loads through the window: the panel reports its size and depth and the
// strip shows its colours. The fixtures are four quadrants: red, green / blue, white.
#include "shell_fixture.h"

namespace {

// One fixture file per case: the text the information panel must show, a per-channel tolerance for
// lossy files, and grey for files that keep only brightness, where the quadrant colours cannot be
// compared directly.
struct KindCase {
  const char *file;
  const char *info;
  int tolerance; // per channel; lossy files come back near their colours
  bool grey;
};

// Lets gtest name the failing case by its file.
void PrintTo(const KindCase &c, std::ostream *os) {
  *os << c.file;
}

// Quadrant centres and their colours in the original picture.
const POINT kSamples[] = {{6, 4}, {18, 4}, {6, 12}, {18, 12}};
// kQuadrants[i] is the colour expected at kSamples[i]: red top left, green top right, blue bottom
// left, white bottom right, matching the fixtures' 24x16 layout.
const COLORREF kQuadrants[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)};

class KindTest : public ShellTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(KindTest, LoadsThroughTheWindow) {
  const KindCase &c = GetParam();
  std::string path = std::string(VX_TEST_DATA_DIR) + "/shell/" + c.file;
  // The path is handed to the window as a Windows path, so separators become backslashes.
  for (char &ch : path)
    if (ch == '/')
      ch = '\\';
  Start(path.c_str());
  EXPECT_EQ(ControlText(IDC_INFO), c.info);
  EXPECT_EQ(WindowText(g_app.mainWindow), std::string("velbrix - ") + c.file);
  ASSERT_NE(g_app.displayBitmap, nullptr);
  StripPixels s = CaptureStrip();
  for (int i = 0; i < 4; ++i) {
    COLORREF got = s.At(kSamples[i].x, kSamples[i].y);
    SCOPED_TRACE(i);
    // Colour files must match each quadrant within tolerance; grey files cannot, so each sample
    // must instead have equal channels and differ from every earlier sample, giving four distinct
    // greys.
    if (!c.grey) {
      EXPECT_TRUE(NearColour(got, kQuadrants[i], c.tolerance)) << std::hex << got;
      continue;
    }
    EXPECT_EQ(GetRValue(got), GetGValue(got));
    EXPECT_EQ(GetGValue(got), GetBValue(got));
    for (int j = 0; j < i; ++j) // four different greys
      EXPECT_NE(got, s.At(kSamples[j].x, kSamples[j].y));
  }
  // White is the one grey whose value is known in advance, checked at the bottom-right centre.
  if (c.grey) { // white stays white
    EXPECT_TRUE(NearColour(s.At(18, 12), RGB(255, 255, 255), c.tolerance));
  }
  // Past the 24x16 picture, the strip must show its background pattern to the right and below.
  ExpectPatternBesideAndBelow(s, 24, 16);
}

INSTANTIATE_TEST_SUITE_P(Kinds, KindTest,
                         ::testing::Values(KindCase{"quad_rle8.bmp", "24x16, 8bpp", 0, false},
                                           KindCase{"quad_os2.bmp", "24x16, 24bpp", 0, false},
                                           KindCase{"quad.gif", "24x16, 8bpp", 0, false},
                                           KindCase{"quad_interlaced.gif", "24x16, 8bpp", 0, false},
                                           KindCase{"quad_rgb.png", "24x16, 24bpp", 0, false},
                                           KindCase{"quad_interlaced.png", "24x16, 24bpp", 0,
                                                    false},
                                           KindCase{"quad_pal.png", "24x16, 8bpp", 0, false},
                                           KindCase{"quad_pal4.png", "24x16, 4bpp", 0, false},
                                           KindCase{"quad_grey.png", "24x16, 8bpp", 0, true},
                                           KindCase{"quad.jpg", "24x16, 24bpp", 24, false},
                                           KindCase{"quad_grey.jpg", "24x16, 8bpp", 8, true}),
                         [](const ::testing::TestParamInfo<KindCase> &info) {
                           // Test names allow only letters, digits and underscores, so each dot
                           // becomes an underscore, e.g. "quad.gif" gives "quad_gif".
                           std::string name = info.param.file;
                           for (char &ch : name)
                             if (ch == '.')
                               ch = '_';
                           return name;
                         });

} // namespace
