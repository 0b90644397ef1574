// The options dialog and the result view in the real window: the dialog built from a converter's
// declarations, OK and Cancel, a refused integer, the values a conversion receives, the switch's
// state per converter, the preview's pixels and text in the strip and picking while it shows.
#include <cstring>

#include "../pluginhost/plugin_gui.h"
#include "shell_fixture.h"

extern std::vector<const PluginExtension *> g_scaffoldExtensions; // SCAFFOLD

namespace {

// SCAFFOLD: an extension with three options and a preview, defined here until the extended test
// module is merged.
struct Seen {
  int previews = 0, converts = 0;
  std::string previewOptions, convertOptions;
} seen;

const PluginOption kFrame = {sizeof(PluginOption),
                             VX_OPTION_CHOICE,
                             "frame",
                             "the frame size",
                             "16x16",
                             "8x8\0"
                             "16x16\0"
                             "32x32\0",
                             0,
                             0};
const PluginOption kLevel = {
    sizeof(PluginOption), VX_OPTION_INTEGER, "level", "how much", "3", nullptr, -5, 300};
const PluginOption kPalette = {
    sizeof(PluginOption), VX_OPTION_FILE, "palette", "a palette file", "", nullptr, 0, 0};
const PluginOption *const kOptions[] = {&kFrame, &kLevel, &kPalette};

const char *VX_PLUGIN_CALL TestConvert(const ConvertRequest2 *, const char *options, const char *) {
  ++seen.converts;
  seen.convertOptions = options;
  return " converted ";
}

// Inverts every colour; the key colour becomes transparent. Level 9 is refused.
const char *VX_PLUGIN_CALL TestPreview(const ConvertRequest2 *request, const char *options,
                                       uint32_t *argb) {
  ++seen.previews;
  seen.previewOptions = options;
  if (std::strstr(options, "level=9\n"))
    return " error: level 9 refused ";
  const ConvertRequest &r = *request->base;
  for (uint32_t y = 0; y < r.height; ++y)
    for (uint32_t x = 0; x < r.width; ++x) {
      const uint8_t *p = r.pixels + y * r.rowStride + 3 * x;
      const bool key = p[2] == r.keyRed && p[1] == r.keyGreen && p[0] == r.keyBlue;
      argb[y * r.width + x] = key ? 0
                                  : 0xFF000000u | uint32_t(255 - p[2]) << 16 |
                                        uint32_t(255 - p[1]) << 8 | uint32_t(255 - p[0]);
    }
  static char text[64];
  std::snprintf(text, sizeof text, " preview %ux%u \n", r.width, r.height);
  return text;
}

const PluginExtension kWithPreview = {sizeof(PluginExtension), 3, kOptions, TestConvert,
                                      TestPreview};
const PluginExtension kWithoutPreview = {sizeof(PluginExtension), 2, kOptions, TestConvert,
                                         nullptr};

// The converters of the window under test.
const int kPreviewEntry = 0, kPlainEntry = 1, kOptionsOnlyEntry = 2;

COLORREF PositionColour(int x, int y) {
  return RGB(x * 5 & 255, y * 7 & 255, 100);
}

COLORREF Inverted(COLORREF c) {
  return RGB(255 - GetRValue(c), 255 - GetGValue(c), 255 - GetBValue(c));
}

std::string Upper(std::string s) {
  for (char &c : s)
    c = char(toupper(uint8_t(c)));
  return s;
}

// One child of a dialog, in creation order.
struct Child {
  HWND window;
  std::string cls, text;
};

std::vector<Child> Children(HWND dialog) {
  std::vector<Child> children;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char cls[32] = "";
    GetClassNameA(c, cls, sizeof cls);
    children.push_back({c, cls, WindowText(c)});
  }
  return children;
}

// The control that follows the label naming an option.
HWND ControlOf(HWND dialog, const char *name) {
  std::vector<Child> c = Children(dialog);
  for (size_t i = 0; i + 1 < c.size(); ++i)
    if (_stricmp(c[i].cls.c_str(), "Static") == 0 && c[i].text == name)
      return c[i + 1].window;
  return nullptr;
}

std::string ComboChoice(HWND combo) {
  char text[64] = "";
  SendMessageA(combo, CB_GETLBTEXT, SendMessageA(combo, CB_GETCURSEL, 0, 0), LPARAM(text));
  return text;
}

void Choose(HWND combo, const char *word) {
  SendMessageA(combo, CB_SETCURSEL,
               SendMessageA(combo, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(word)), 0);
}

class OptionsWindow : public ShellTest {
protected:
  void SetUp() override {
    seen = Seen();
    g_scaffoldExtensions = {&kWithPreview, nullptr, &kWithoutPreview};
  }
  void TearDown() override {
    ShellTest::TearDown();
    g_scaffoldExtensions.clear();
  }

  HWND Control(int id) { return GetDlgItem(g_app.panelWindow, id); }

  void Select(int item) {
    SendMessageA(Control(IDC_PLUGINS), CB_SETCURSEL, item, 0);
    SendMessageA(g_app.panelWindow, WM_COMMAND, MAKEWPARAM(IDC_PLUGINS, CBN_SELCHANGE),
                 LPARAM(Control(IDC_PLUGINS)));
  }

  // A click on the result switch as the user makes it; nothing happens while it is disabled.
  void ClickResult() {
    SendMessageA(Control(IDC_RESULT), BM_CLICK, 0, 0);
    PumpMessages();
  }

  // Opens the chosen converter's options dialog and hands it to operate once it shows.
  void EditOptions(const std::function<void(HWND)> &operate) {
    ModalHook hook([&](const ModalSeen &dialog) {
      if (dialog.caption.rfind("options for ", 0) == 0)
        operate(dialog.window);
    });
    SendMessageA(Control(IDC_OPTIONS), BM_CLICK, 0, 0);
    PumpMessages();
  }

  std::string LoadPositions(const char *name, int w, int h) {
    std::string path = ScratchPath(name);
    WriteBmp24(path, {w, h, PositionColour});
    SetPath(path);
    PumpMessages();
    return path;
  }

  void SetKey(COLORREF c) {
    SetDlgItemInt(g_app.panelWindow, IDC_RED, GetRValue(c), FALSE);
    SetDlgItemInt(g_app.panelWindow, IDC_GREEN, GetGValue(c), FALSE);
    SetDlgItemInt(g_app.panelWindow, IDC_BLUE, GetBValue(c), FALSE);
    PumpMessages();
  }

  void Convert() {
    SendMessageA(g_app.panelWindow, WM_COMMAND, MAKEWPARAM(IDC_CONVERT, BN_CLICKED), 0);
    PumpMessages();
  }
};

TEST_F(OptionsWindow, DialogShowsOneControlPerOptionAtItsDefault) {
  Start();
  Select(kPreviewEntry);
  std::vector<Child> children;
  std::string caption, choice;
  LRESULT choices = 0;
  EditOptions([&](HWND dialog) {
    children = Children(dialog);
    caption = WindowText(dialog);
    if (children.size() > 1) {
      choice = ComboChoice(children[1].window);
      choices = SendMessageA(children[1].window, CB_GETCOUNT, 0, 0);
    }
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(caption, std::string("options for ") + g_app.registry.entries[0].description);
  ASSERT_GE(children.size(), 7u);
  EXPECT_EQ(children[0].text, "frame");
  EXPECT_EQ(Upper(children[1].cls), "COMBOBOX");
  EXPECT_EQ(choice, "16x16");
  EXPECT_EQ(choices, 3);
  EXPECT_EQ(children[2].text, "level");
  EXPECT_EQ(Upper(children[3].cls), "EDIT");
  EXPECT_EQ(children[3].text, "3");
  EXPECT_EQ(children[4].text, "palette");
  EXPECT_EQ(Upper(children[5].cls), "EDIT");
  EXPECT_EQ(children[5].text, "");
  EXPECT_EQ(Upper(children[6].cls), "BUTTON");
  EXPECT_EQ(children[6].text, "...");
}

// OK keeps what the dialog shows for the next conversion; Cancel leaves the kept values alone;
// each converter keeps its own.
TEST_F(OptionsWindow, OkChangesWhatTheNextConversionReceivesCancelKeepsTheOld) {
  Start();
  LoadPositions("convert.bmp", 8, 4);
  g_app.registry.entries[kPreviewEntry].saveSpec = nullptr; // no save dialog
  Select(kPreviewEntry);
  Convert();
  EXPECT_EQ(seen.convertOptions, "frame=16x16\nlevel=3\npalette=\n");
  EditOptions([](HWND dialog) {
    Choose(ControlOf(dialog, "frame"), "32x32");
    SetWindowTextA(ControlOf(dialog, "level"), "-5");
    SetWindowTextA(ControlOf(dialog, "palette"), "C:\\some where\\colours.pal");
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  });
  Convert();
  EXPECT_EQ(seen.convertOptions, "frame=32x32\nlevel=-5\npalette=C:\\some where\\colours.pal\n");
  EXPECT_STREQ(g_app.resultText, " converted ");

  std::string frameShown;
  EditOptions([&](HWND dialog) {
    frameShown = ComboChoice(ControlOf(dialog, "frame"));
    Choose(ControlOf(dialog, "frame"), "8x8");
    SetWindowTextA(ControlOf(dialog, "level"), "300");
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(frameShown, "32x32");
  Convert();
  EXPECT_EQ(seen.convertOptions, "frame=32x32\nlevel=-5\npalette=C:\\some where\\colours.pal\n");

  Select(kOptionsOnlyEntry); // its own values, still the defaults
  std::string levelShown;
  EditOptions([&](HWND dialog) {
    levelShown = WindowText(ControlOf(dialog, "level"));
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(levelShown, "3");
  EXPECT_EQ(seen.converts, 3);
}

// A typed integer outside its range: a box names the range, the dialog stays open with the old
// values kept until a good value is confirmed.
TEST_F(OptionsWindow, IntegerOutsideItsRangeIsRefusedNamingTheRange) {
  Start();
  Select(kPreviewEntry);
  HWND options = nullptr;
  bool openBehindBox = false;
  std::vector<ModalSeen> boxes;
  {
    ModalHook hook([&](const ModalSeen &dialog) {
      if (dialog.caption.rfind("options for ", 0) == 0) {
        options = dialog.window;
        SetWindowTextA(ControlOf(dialog.window, "level"), "301");
        PostMessageA(dialog.window, WM_COMMAND, IDOK, 0);
        return;
      }
      boxes.push_back(dialog);
      openBehindBox = IsWindowVisible(options) && g_app.optionValues[0].values[1] == "3";
      PostMessageA(dialog.window, WM_COMMAND, IDOK, 0);
      SetWindowTextA(ControlOf(options, "level"), "12");
      PostMessageA(options, WM_COMMAND, IDOK, 0);
    });
    SendMessageA(Control(IDC_OPTIONS), BM_CLICK, 0, 0);
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, options);
  EXPECT_NE(boxes[0].text.find("-5"), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("300"), std::string::npos) << boxes[0].text;
  EXPECT_TRUE(openBehindBox);
  EXPECT_EQ(g_app.optionValues[0].values[1], "12");
}

TEST_F(OptionsWindow, SwitchAndButtonFollowTheChosenConverter) {
  Start();
  LoadPositions("switch.bmp", 8, 4);
  struct {
    int entry;
    bool options, result;
  } cases[] = {
      {kPreviewEntry, true, true}, {kPlainEntry, false, false}, {kOptionsOnlyEntry, true, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.entry);
    Select(c.entry);
    EXPECT_EQ(ControlEnabled(IDC_OPTIONS), c.options);
    EXPECT_EQ(ControlEnabled(IDC_RESULT), c.result);
  }
  // Switched on, then a converter without preview: off, and the picture with its size again.
  Select(kPreviewEntry);
  ClickResult();
  EXPECT_EQ(IsDlgButtonChecked(g_app.panelWindow, IDC_RESULT), BST_CHECKED);
  EXPECT_EQ(ControlText(IDC_INFO), "preview 8x4");
  Select(kPlainEntry);
  EXPECT_EQ(IsDlgButtonChecked(g_app.panelWindow, IDC_RESULT), BST_UNCHECKED);
  EXPECT_EQ(ControlText(IDC_INFO), "8x4, 24bpp");
  StripPixels s = CaptureStrip();
  EXPECT_TRUE(NearColour(s.At(5, 3), PositionColour(5, 3), 2));
}

// The preview's pixels in the strip, the pattern through its transparent ones and beside it; the
// text in the information line; computed once per change, not per paint.
TEST_F(OptionsWindow, ResultViewShowsThePreviewAndItsText) {
  Start();
  const int w = 60, h = 40;
  LoadPositions("result.bmp", w, h);
  SetKey(PositionColour(3, 2));
  Select(kPreviewEntry);
  EXPECT_EQ(seen.previews, 0) << "nothing computed while the picture shows";
  ClickResult();
  EXPECT_EQ(seen.previews, 1);
  StripPixels s = CaptureStrip();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (x != 3 || y != 2) {
        ASSERT_TRUE(NearColour(s.At(x, y), Inverted(PositionColour(x, y)), 2)) << x << "," << y;
      }
    }
  EXPECT_TRUE(IsPatternColour(s.At(3, 2)) || s.At(3, 2) == RGB(0, 0, 0));
  ExpectPatternBesideAndBelow(s, w, h);
  EXPECT_EQ(ControlText(IDC_INFO), "preview 60x40");
  for (int i = 0; i < 5; ++i)
    Repaint();
  EXPECT_EQ(seen.previews, 1);

  Mouse(WM_MOUSEMOVE, 10, 11); // hovering shows coordinates, leaving the text again
  EXPECT_EQ(ControlText(IDC_INFO), "10/11");
  Mouse(WM_MOUSEMOVE, w + 5, 11);
  EXPECT_EQ(ControlText(IDC_INFO), "preview 60x40");

  ClickResult(); // off: the picture and its size
  EXPECT_EQ(ControlText(IDC_INFO), "60x40, 24bpp");
  s = CaptureStrip();
  EXPECT_TRUE(NearColour(s.At(10, 11), PositionColour(10, 11), 2));
}

// A left click in the result view picks from the picture, not from the result; the key's change
// recomputes the result once, where the picked colour is now transparent.
TEST_F(OptionsWindow, ClickInTheResultViewPicksThePicturesColour) {
  Start();
  LoadPositions("pick.bmp", 30, 20);
  Select(kPreviewEntry);
  ClickResult();
  ASSERT_EQ(seen.previews, 1);
  Mouse(WM_LBUTTONDOWN, 7, 5, MK_LBUTTON);
  const COLORREF picked = PositionColour(7, 5);
  EXPECT_EQ(ControlText(IDC_RED), std::to_string(GetRValue(picked)));
  EXPECT_EQ(ControlText(IDC_GREEN), std::to_string(GetGValue(picked)));
  EXPECT_EQ(ControlText(IDC_BLUE), std::to_string(GetBValue(picked)));
  PumpMessages();
  EXPECT_EQ(seen.previews, 2) << "three fields changed, one recompute";
  StripPixels s = CaptureStrip();
  EXPECT_TRUE(IsPatternColour(s.At(7, 5)) || s.At(7, 5) == RGB(0, 0, 0));
  EXPECT_TRUE(NearColour(s.At(8, 5), Inverted(PositionColour(8, 5)), 2));
}

// Options changed while the result shows recompute it; a refusal leaves the picture with the text
// on it and in the information line.
TEST_F(OptionsWindow, RefusedPreviewShowsThePictureWithItsText) {
  Start();
  LoadPositions("refused.bmp", 30, 20);
  Select(kPreviewEntry);
  ClickResult();
  EditOptions([](HWND dialog) {
    SetWindowTextA(ControlOf(dialog, "level"), "9");
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(seen.previews, 2);
  EXPECT_EQ(seen.previewOptions, "frame=16x16\nlevel=9\npalette=\n");
  EXPECT_EQ(ControlText(IDC_INFO), "error: level 9 refused");
  StripPixels s = CaptureStrip();
  EXPECT_TRUE(NearColour(s.At(5, 5), PositionColour(5, 5), 2));
  bool text = false;
  for (int x = 0; x < s.width && !text; ++x)
    for (int y = 64; y < 80 && !text; ++y)
      text = s.At(x, y) == RGB(120, 120, 120);
  EXPECT_TRUE(text);
}

} // namespace
