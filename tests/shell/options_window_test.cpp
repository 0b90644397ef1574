// The options dialog and the result view in the real window: the dialog built from a converter's
// declarations, OK and Cancel, a refused integer, the values a conversion receives, the switch's
// state per converter, the preview's pixels and text in the strip and picking while it shows.
#include <cstring>
#include <fstream>
#include <sstream>

#include "../pluginhost/plugin_gui.h"
#include "shell_fixture.h"

namespace {

// Beside this program: a_ext.vxm, the interface-2 test module (entry 0 "ext 0" with the options
// mode, level and palette and a preview; entry 1 "ext 1" on ordinal 1 alone), and b_ext_small.vxm,
// the same module whose record ends before the preview (entry 2: options, no preview; entry 3).
// The preview shows each pixel's colour (inverted with mode=invert), the key transparent; it and
// the convert refuse with mode=refuse; the convert writes the options text it received.
const int kPreviewEntry = 0, kPlainEntry = 1, kOptionsOnlyEntry = 2;
const char kDefaults[] = "mode=exact\nlevel=5\npalette=\n";

// Preview calls counted around the module's own.
int g_previews;
PluginPreviewFn g_modulePreview;
const char *VX_PLUGIN_CALL CountingPreview(const ConvertRequest2 *request, const char *options,
                                           uint32_t *argb) {
  ++g_previews;
  return g_modulePreview(request, options, argb);
}

// The save dialog answers with a report file in the working directory.
BOOL WINAPI ChooseReportPath(LPOPENFILENAMEA dialog) {
  strcpy(dialog->lpstrFile, ScratchPath("report.txt").c_str());
  return TRUE;
}

// The browse button's open dialog answers with a file; its title is noted.
std::string g_fileDialogTitle;
BOOL WINAPI ChooseColoursFile(LPOPENFILENAMEA dialog) {
  g_fileDialogTitle = dialog->lpstrTitle;
  strcpy(dialog->lpstrFile, "C:\\some where\\colours.pal");
  return TRUE;
}

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The options part of the module's report: the lines between "via=" and "picture=".
std::string ReportedOptions(const std::string &report) {
  const size_t from = report.find('\n') + 1, to = report.find("picture=");
  return to == std::string::npos ? "" : report.substr(from, to - from);
}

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
  void SetUp() override { g_saveDialog = ChooseReportPath; }
  void TearDown() override {
    ShellTest::TearDown();
    g_saveDialog = GetSaveFileNameA;
  }

  void Start() {
    ShellTest::Start();
    ASSERT_EQ(g_app.registry.count, 4u);
    g_previews = 0;
    g_modulePreview = g_app.registry.extensions[kPreviewEntry].preview;
    ASSERT_NE(g_modulePreview, nullptr);
    g_app.registry.extensions[kPreviewEntry].preview = CountingPreview;
  }

  // Mode and level through the dialog, confirmed.
  void SetOptions(const char *mode, const char *level) {
    EditOptions([&](HWND dialog) {
      Choose(ControlOf(dialog, "mode"), mode);
      SetWindowTextA(ControlOf(dialog, "level"), level);
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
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
  std::vector<std::string> choices;
  EditOptions([&](HWND dialog) {
    children = Children(dialog);
    caption = WindowText(dialog);
    if (children.size() > 1) {
      choice = ComboChoice(children[1].window);
      for (int i = 0; i < SendMessageA(children[1].window, CB_GETCOUNT, 0, 0); ++i) {
        char word[32] = "";
        SendMessageA(children[1].window, CB_GETLBTEXT, i, LPARAM(word));
        choices.push_back(word);
      }
    }
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(caption, "options for ext 0");
  // Label and control per option (and the file's browse button), then help, OK and Cancel.
  ASSERT_EQ(children.size(), 10u);
  EXPECT_EQ(children[0].text, "mode");
  EXPECT_EQ(Upper(children[1].cls), "COMBOBOX");
  EXPECT_EQ(choice, "exact");
  EXPECT_EQ(choices, (std::vector<std::string>{"fast", "exact", "invert", "refuse"}));
  EXPECT_EQ(children[2].text, "level");
  EXPECT_EQ(Upper(children[3].cls), "EDIT");
  EXPECT_EQ(children[3].text, "5");
  EXPECT_EQ(children[4].text, "palette");
  EXPECT_EQ(Upper(children[5].cls), "EDIT");
  EXPECT_EQ(children[5].text, "");
  EXPECT_EQ(Upper(children[6].cls), "BUTTON");
  EXPECT_EQ(children[6].text, "...");
  EXPECT_EQ(children[7].text, "how colours are made") << "the first option's help";
  EXPECT_EQ(children[8].text, "OK");
  EXPECT_EQ(children[9].text, "Cancel");
}

// OK keeps what the dialog shows for the next conversion; Cancel leaves the kept values alone;
// each converter keeps its own.
TEST_F(OptionsWindow, OkChangesWhatTheNextConversionReceivesCancelKeepsTheOld) {
  Start();
  LoadPositions("convert.bmp", 8, 4);
  Select(kPreviewEntry);
  const std::string report = ScratchPath("report.txt");
  Convert();
  EXPECT_STREQ(g_app.resultText, " reported ");
  EXPECT_EQ(ReadText(report).substr(0, 6), "via=2\n");
  EXPECT_EQ(ReportedOptions(ReadText(report)), kDefaults);
  const char kChanged[] = "mode=fast\nlevel=-3\npalette=C:\\some where\\colours.pal\n";
  g_openFileDialog = ChooseColoursFile;
  EditOptions([](HWND dialog) {
    Choose(ControlOf(dialog, "mode"), "fast");
    SetWindowTextA(ControlOf(dialog, "level"), "-3");
    HWND browse = GetWindow(ControlOf(dialog, "palette"), GW_HWNDNEXT);
    SendMessageA(browse, BM_CLICK, 0, 0);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(g_fileDialogTitle, "choose file for palette...");
  Convert();
  EXPECT_EQ(ReportedOptions(ReadText(report)), kChanged);

  std::string modeShown;
  EditOptions([&](HWND dialog) {
    modeShown = ComboChoice(ControlOf(dialog, "mode"));
    Choose(ControlOf(dialog, "mode"), "invert");
    SetWindowTextA(ControlOf(dialog, "level"), "12");
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(modeShown, "fast");
  DeleteFileA(report.c_str());
  Convert();
  EXPECT_EQ(ReportedOptions(ReadText(report)), kChanged);

  Select(kOptionsOnlyEntry); // its own values, still the defaults
  std::string levelShown;
  EditOptions([&](HWND dialog) {
    levelShown = WindowText(ControlOf(dialog, "level"));
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(levelShown, "5");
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
        SetWindowTextA(ControlOf(dialog.window, "level"), "13");
        PostMessageA(dialog.window, WM_COMMAND, IDOK, 0);
        return;
      }
      boxes.push_back(dialog);
      openBehindBox = IsWindowVisible(options) && g_app.optionValues[0].values[1] == "5";
      PostMessageA(dialog.window, WM_COMMAND, IDOK, 0);
      SetWindowTextA(ControlOf(options, "level"), "12");
      PostMessageA(options, WM_COMMAND, IDOK, 0);
    });
    SendMessageA(Control(IDC_OPTIONS), BM_CLICK, 0, 0);
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, options);
  EXPECT_EQ(boxes[0].text, "level: '13' is not a whole number from -3 to 12");
  EXPECT_TRUE(openBehindBox);
  EXPECT_EQ(g_app.optionValues[0].values[1], "12");
}

TEST_F(OptionsWindow, SwitchAndButtonFollowTheChosenConverter) {
  Start();
  LoadPositions("switch.bmp", 8, 4);
  struct {
    int entry;
    bool options, result;
  } cases[] = {{kPreviewEntry, true, true},
               {kPlainEntry, false, false},
               {kOptionsOnlyEntry, true, false},
               {kPreviewEntry, true, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.entry);
    Select(c.entry);
    EXPECT_EQ(ControlEnabled(IDC_OPTIONS), c.options);
    EXPECT_EQ(ControlEnabled(IDC_RESULT), c.result);
  }
  // Switched on, then a converter without preview: off, and the picture with its size again.
  ClickResult();
  EXPECT_EQ(IsDlgButtonChecked(g_app.panelWindow, IDC_RESULT), BST_CHECKED);
  EXPECT_EQ(ControlText(IDC_INFO), "previewed");
  Select(kOptionsOnlyEntry);
  EXPECT_EQ(IsDlgButtonChecked(g_app.panelWindow, IDC_RESULT), BST_UNCHECKED);
  EXPECT_EQ(ControlText(IDC_INFO), "8x4, 24bpp");
  Select(kPreviewEntry);
  EXPECT_EQ(IsDlgButtonChecked(g_app.panelWindow, IDC_RESULT), BST_UNCHECKED);
  EXPECT_EQ(g_previews, 1);
}

// The preview's pixels in the strip, the pattern through its transparent ones and beside it; the
// text in the information line; computed once per change, not per paint.
TEST_F(OptionsWindow, ResultViewShowsThePreviewAndItsText) {
  Start();
  const int w = 60, h = 40;
  LoadPositions("result.bmp", w, h);
  SetKey(PositionColour(3, 2));
  Select(kPreviewEntry);
  SetOptions("invert", "5");
  EXPECT_EQ(g_previews, 0) << "nothing computed while the picture shows";
  ClickResult();
  EXPECT_EQ(g_previews, 1);
  StripPixels s = CaptureStrip();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (x != 3 || y != 2) {
        ASSERT_TRUE(NearColour(s.At(x, y), Inverted(PositionColour(x, y)), 0)) << x << "," << y;
      }
    }
  }
  EXPECT_TRUE(IsPatternColour(s.At(3, 2)) || s.At(3, 2) == RGB(0, 0, 0));
  ExpectPatternBesideAndBelow(s, w, h);
  EXPECT_EQ(ControlText(IDC_INFO), "previewed");
  for (int i = 0; i < 5; ++i)
    Repaint();
  EXPECT_EQ(g_previews, 1);

  Mouse(WM_MOUSEMOVE, 10, 11); // hovering shows coordinates, leaving the text again
  EXPECT_EQ(ControlText(IDC_INFO), "10/11");
  Mouse(WM_MOUSEMOVE, w + 5, 11);
  EXPECT_EQ(ControlText(IDC_INFO), "previewed");

  ClickResult(); // off: the picture and its size
  EXPECT_EQ(ControlText(IDC_INFO), "60x40, 24bpp");
  s = CaptureStrip();
  EXPECT_TRUE(NearColour(s.At(10, 11), PositionColour(10, 11), 0));
  EXPECT_EQ(g_previews, 1);
}

// A left click in the result view picks from the picture, not from the result; the key's change
// recomputes the result once, where the picked colour is now transparent.
TEST_F(OptionsWindow, ClickInTheResultViewPicksThePicturesColour) {
  Start();
  LoadPositions("pick.bmp", 30, 20);
  Select(kPreviewEntry);
  SetOptions("invert", "5");
  ClickResult();
  ASSERT_EQ(g_previews, 1);
  Mouse(WM_LBUTTONDOWN, 7, 5, MK_LBUTTON);
  const COLORREF picked = PositionColour(7, 5);
  EXPECT_EQ(ControlText(IDC_RED), std::to_string(GetRValue(picked)));
  EXPECT_EQ(ControlText(IDC_GREEN), std::to_string(GetGValue(picked)));
  EXPECT_EQ(ControlText(IDC_BLUE), std::to_string(GetBValue(picked)));
  PumpMessages();
  EXPECT_EQ(g_previews, 2) << "three fields changed, one recompute";
  StripPixels s = CaptureStrip();
  EXPECT_TRUE(IsPatternColour(s.At(7, 5)) || s.At(7, 5) == RGB(0, 0, 0));
  EXPECT_TRUE(NearColour(s.At(8, 5), Inverted(PositionColour(8, 5)), 0));
}

// Options changed while the result shows recompute it; a refusal leaves the picture with the text
// on it and in the information line.
TEST_F(OptionsWindow, RefusedPreviewShowsThePictureWithItsText) {
  Start();
  LoadPositions("refused.bmp", 30, 20);
  Select(kPreviewEntry);
  ClickResult();
  SetOptions("refuse", "5");
  EXPECT_EQ(g_previews, 2);
  EXPECT_EQ(ControlText(IDC_INFO), "error: refused on request");
  StripPixels s = CaptureStrip();
  EXPECT_TRUE(NearColour(s.At(5, 5), PositionColour(5, 5), 0));
  bool text = false;
  for (int x = 0; x < s.width && !text; ++x)
    for (int y = 64; y < 80 && !text; ++y)
      text = s.At(x, y) == RGB(120, 120, 120);
  EXPECT_TRUE(text);
}

// The most options an entry may declare: every one has its label and field inside the dialog,
// and the dialog fits the screen.
TEST_F(OptionsWindow, SixtyFourOptionsFitTheScreen) {
  Start();
  static char names[64][8];
  static PluginOption options[64];
  static const PluginOption *list[64];
  for (int i = 0; i < 64; ++i) {
    std::snprintf(names[i], sizeof names[i], "n%d", i);
    options[i] = {
        sizeof(PluginOption), VX_OPTION_INTEGER, names[i], "a number", "7", nullptr, 0, 99};
    list[i] = &options[i];
  }
  PluginExtension &slot = g_app.registry.extensions[kPlainEntry];
  slot = g_app.registry.extensions[kOptionsOnlyEntry];
  slot.optionCount = 64;
  slot.options = list;
  KeepDefaultOptions();
  Select(kPlainEntry);
  RECT dialogRect = {},
       screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  int inside = 0, labelled = 0;
  EditOptions([&](HWND dialog) {
    GetWindowRect(dialog, &dialogRect);
    for (int i = 0; i < 64; ++i) {
      HWND field = ControlOf(dialog, names[i]);
      RECT r = {};
      GetWindowRect(field, &r);
      labelled += field && WindowText(field) == "7";
      inside += r.left >= dialogRect.left && r.right <= dialogRect.right &&
                r.top >= dialogRect.top && r.bottom <= dialogRect.bottom;
    }
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(labelled, 64);
  EXPECT_EQ(inside, 64);
  EXPECT_GE(dialogRect.left, screen.left);
  EXPECT_GE(dialogRect.top, screen.top);
  EXPECT_LE(dialogRect.right, screen.right);
  EXPECT_LE(dialogRect.bottom, screen.bottom);
}

double Seconds() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return double(t.QuadPart) / double(f.QuadPart);
}

// A 1024x1024 picture: one preview per change, none for painting or scrolling; the times are
// printed for the record.
// Drag steps from the picture's corner up and left, each repainted at once; the time taken.
double DragAndRepaint(int steps) {
  const double t0 = Seconds();
  SendMessageA(g_app.mainWindow, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
  for (int i = 0; i < steps; ++i) {
    SendMessageA(g_app.mainWindow, WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(10 - 8 * i, 10 - 8 * i));
    UpdateWindow(g_app.mainWindow);
  }
  SendMessageA(g_app.mainWindow, WM_RBUTTONUP, 0, MAKELPARAM(0, 0));
  return Seconds() - t0;
}

// A 1024x1024 picture: one preview per change, none for painting or scrolling; the times are
// printed for the record, beside those of the picture itself.
TEST_F(OptionsWindow, LargePictureRecomputesOncePerChangeOnly) {
  Start();
  LoadPositions("large.bmp", 1024, 1024);
  Select(kPreviewEntry);
  const double pictureDrag = DragAndRepaint(50);
  g_app.scrollX = g_app.scrollY = 0;
  double t0 = Seconds();
  ClickResult();
  const double first = Seconds() - t0;
  ASSERT_EQ(g_previews, 1);
  const double resultDrag = DragAndRepaint(50);
  EXPECT_EQ(g_previews, 1);
  t0 = Seconds();
  Mouse(WM_LBUTTONDOWN, 30, 40, MK_LBUTTON);
  PumpMessages();
  UpdateWindow(g_app.mainWindow);
  const double picked = Seconds() - t0;
  EXPECT_EQ(g_previews, 2);
  StripPixels s = CaptureStrip();
  EXPECT_TRUE(IsPatternColour(s.At(30, 40)) || s.At(30, 40) == RGB(0, 0, 0));
  std::printf("1024x1024: 50 drag steps with repaint %.1f ms (picture), %.1f ms (result); "
              "switched on %.1f ms; pick with recompute and repaint %.1f ms\n",
              pictureDrag * 1e3, resultDrag * 1e3, first * 1e3, picked * 1e3);
}

} // namespace
