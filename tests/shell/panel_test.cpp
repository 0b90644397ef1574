// The control panel: template 102, the states of its controls after each kind of load, the
// window title, typing a path, browsing and dropping files.
#include <cstring>

#include <algorithm>
#include <vector>

#include "image_loader.h"
#include "shell_fixture.h"

namespace {

using PanelTest = ShellTest;

// One control of template 102 as the resource holds it.
struct TemplateItem {
  int id;
  std::string cls, text;
  short x, y, cx, cy;
  DWORD style, exStyle;
};

std::string ReadSzOrOrd(const WORD *&p) {
  static const char *kClasses[] = {"Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox"};
  if (*p == 0xFFFF) {
    WORD ordinal = p[1];
    p += 2;
    if (ordinal >= 0x80 && ordinal <= 0x85)
      return kClasses[ordinal - 0x80];
    return "#" + std::to_string(ordinal);
  }
  std::string s;
  while (*p)
    s += char(*p++);
  ++p;
  return s;
}

std::string Upper(std::string s) {
  for (char &c : s)
    c = char(toupper(uint8_t(c)));
  return s;
}

const WORD *AlignDword(const WORD *p) {
  return reinterpret_cast<const WORD *>((reinterpret_cast<uintptr_t>(p) + 3) & ~uintptr_t(3));
}

TEST(PanelTemplate, ExtendedTemplateWithEveryControlInOrder) {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(IDD_PANEL), MAKEINTRESOURCEA(5));
  ASSERT_NE(found, nullptr);
  const WORD *p = static_cast<const WORD *>(LockResource(LoadResource(nullptr, found)));
  ASSERT_EQ(p[0], 1);      // dlgVer
  ASSERT_EQ(p[1], 0xFFFF); // extended form
  DWORD exStyle = *reinterpret_cast<const DWORD *>(p + 4);
  DWORD style = *reinterpret_cast<const DWORD *>(p + 6);
  WORD count = p[8];
  EXPECT_EQ(style, DWORD(WS_CHILD | WS_VISIBLE | DS_SETFONT | DS_SETFOREGROUND));
  EXPECT_EQ(exStyle, 0u);
  EXPECT_EQ(short(p[9]), 0);
  EXPECT_EQ(short(p[10]), 0);
  EXPECT_EQ(short(p[11]), 233);
  EXPECT_EQ(short(p[12]), 83);
  p += 13;
  EXPECT_EQ(ReadSzOrOrd(p), ""); // menu
  EXPECT_EQ(ReadSzOrOrd(p), ""); // class
  EXPECT_EQ(ReadSzOrOrd(p), ""); // caption
  EXPECT_EQ(p[0], 8);            // point size
  p += 3;                        // size, weight, italic and charset
  EXPECT_EQ(ReadSzOrOrd(p), "MS Sans Serif");

  const DWORD kChild = WS_CHILD | WS_VISIBLE, kIconButton = BS_ICON | BS_CENTER | BS_VCENTER;
  const DWORD kDigits = ES_NUMBER | WS_DISABLED | WS_BORDER | WS_TABSTOP;
  const DWORD kLabel = SS_LEFT | WS_DISABLED | WS_GROUP;
  const TemplateItem expected[] = {
      {1, "Button", "IDI_OK", 212, 32, 14, 12, kChild | kIconButton | WS_DISABLED | WS_TABSTOP, 0},
      {1002, "Edit", "", 7, 4, 199, 12,
       kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_WANTRETURN, 0},
      {1005, "Edit", "", 22, 28, 17, 12, kChild | kDigits, 0},
      {1006, "Edit", "", 51, 28, 17, 12, kChild | kDigits, 0},
      {1007, "Edit", "", 81, 28, 17, 12, kChild | kDigits, 0},
      {1013, "Edit", "", 71, 28, 17, 12, WS_CHILD | kDigits, 0},
      {1016, "ComboBox", "", 13, 56, 207, 89,
       kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | CBS_AUTOHSCROLL | CBS_NOINTEGRALHEIGHT,
       0},
      {1003, "Button", "IDI_OPEN", 212, 4, 14, 12, kChild | kIconButton | WS_TABSTOP, 0},
      {2, "Button", "IDI_CANCEL", 212, 18, 14, 12, kChild | kIconButton | WS_TABSTOP, 0},
      {-1, "Button", "info", 108, 18, 98, 27, kChild | BS_GROUPBOX | WS_GROUP, 0},
      {-1, "Button", "set transparency for color...", 7, 18, 98, 27,
       kChild | BS_GROUPBOX | WS_GROUP, 0},
      {1009, "Static", "G:", 43, 28, 8, 8, kChild | kLabel, 0},
      {1008, "Static", "R:", 14, 28, 8, 8, kChild | kLabel, 0},
      {1011, "Static", "n/a", 110, 28, 94, 8, kChild | SS_CENTER | WS_DISABLED | WS_GROUP, 0},
      {1014, "Static", "velbrix", 0, 75, 62, 8, kChild | kLabel, 0},
      {1015, "Static", "#108", 212, 75, 21, 8, kChild | SS_BITMAP, WS_EX_TRANSPARENT},
      {1010, "Static", "B:", 73, 28, 8, 8, kChild | kLabel, 0},
      {1012, "Static", "palette number:", 14, 28, 50, 8, WS_CHILD | kLabel, 0},
      {-1, "Button", "select plugin...", 7, 46, 219, 26, kChild | BS_GROUPBOX, 0},
      // Between the version line and the badge, under the list: the chosen converter's result
      // view switch and its options.
      {1018, "Button", "result", 126, 73, 36, 9,
       kChild | BS_AUTOCHECKBOX | WS_DISABLED | WS_TABSTOP, 0},
      {1017, "Button", "options...", 166, 73, 42, 9, kChild | WS_DISABLED | WS_TABSTOP, 0},
  };
  ASSERT_EQ(count, sizeof expected / sizeof expected[0]);
  for (const TemplateItem &want : expected) {
    p = AlignDword(p);
    TemplateItem got;
    const DWORD *d = reinterpret_cast<const DWORD *>(p);
    got.exStyle = d[1];
    got.style = d[2];
    const short *pos = reinterpret_cast<const short *>(d + 3);
    got.x = pos[0], got.y = pos[1], got.cx = pos[2], got.cy = pos[3];
    got.id = int(*reinterpret_cast<const DWORD *>(pos + 4));
    p = reinterpret_cast<const WORD *>(pos + 6);
    got.cls = ReadSzOrOrd(p);
    got.text = ReadSzOrOrd(p);
    p += 1 + *p / 2; // creation data
    SCOPED_TRACE(want.text + " " + std::to_string(want.id));
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(Upper(got.cls), Upper(want.cls)); // the resource compiler may spell it in capitals
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.cx, want.cx);
    EXPECT_EQ(got.cy, want.cy);
    EXPECT_EQ(got.style, want.style);
    EXPECT_EQ(got.exStyle, want.exStyle);
  }
}

TEST(PanelTemplate, IconsAndBadgeHaveTheirSizes) {
  for (int id : {IDI_VELBRIX, IDI_OPEN, IDI_CANCEL, IDI_OK}) {
    HRSRC group = FindResourceA(nullptr, MAKEINTRESOURCEA(id), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr) << id;
    const BYTE *dir = static_cast<const BYTE *>(LockResource(LoadResource(nullptr, group)));
    EXPECT_EQ(*reinterpret_cast<const WORD *>(dir + 4), 1) << "one image in icon " << id;
    EXPECT_EQ(dir[6], 32);
    EXPECT_EQ(dir[7], 32);
    EXPECT_EQ(*reinterpret_cast<const WORD *>(dir + 6 + 6), 4) << "16 colours";
  }
  HBITMAP badge = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_BADGE));
  ASSERT_NE(badge, nullptr);
  BITMAP bm;
  GetObjectA(badge, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 32);
  EXPECT_EQ(bm.bmHeight, 13);
  DeleteObject(badge);
  HRSRC raw = FindResourceA(nullptr, MAKEINTRESOURCEA(IDB_BADGE), RT_BITMAP);
  auto *info = static_cast<const BITMAPINFOHEADER *>(LockResource(LoadResource(nullptr, raw)));
  EXPECT_EQ(info->biBitCount, 1);
}

// What the state table fixes for one state of the panel.
struct PanelState {
  bool convert, info, colourEnabled, colourVisible, paletteEnabled, paletteVisible;
  std::string infoText, title;
};

const int kColourSet[] = {IDC_RED_LABEL, IDC_RED,        IDC_GREEN_LABEL,
                          IDC_GREEN,     IDC_BLUE_LABEL, IDC_BLUE};
const int kPaletteSet[] = {IDC_PALETTE_LABEL, IDC_PALETTE_INDEX};

void ExpectPanel(const PanelState &want) {
  EXPECT_EQ(ControlEnabled(IDC_CONVERT), want.convert);
  EXPECT_EQ(ControlEnabled(IDC_INFO), want.info);
  EXPECT_EQ(ControlText(IDC_INFO), want.infoText);
  for (int id : kColourSet) {
    EXPECT_EQ(ControlEnabled(id), want.colourEnabled) << id;
    EXPECT_EQ(ControlVisible(id), want.colourVisible) << id;
  }
  for (int id : kPaletteSet) {
    EXPECT_EQ(ControlEnabled(id), want.paletteEnabled) << id;
    EXPECT_EQ(ControlVisible(id), want.paletteVisible) << id;
  }
  EXPECT_EQ(WindowText(g_app.mainWindow), want.title);
}

std::string Write24(const char *name, int w, int h) {
  std::string path = ScratchPath(name);
  WriteBmp24(path, {w, h, [](int x, int y) { return RGB(x * 7, y * 5, 200); }});
  return path;
}

std::string Write8(const char *name, int w, int h) {
  std::string path = ScratchPath(name);
  std::vector<COLORREF> palette;
  for (int i = 0; i < 256; ++i)
    palette.push_back(RGB(i, 255 - i, i / 2));
  WriteBmpIndexed(path, 8, w, h, palette, [](int x, int y) { return (x + 3 * y) & 255; });
  return path;
}

TEST_F(PanelTest, StateTableAcrossLoads) {
  std::string deep = Write24("state24.bmp", 33, 17);
  std::string paletted = Write8("state8.bmp", 12, 9);
  std::string broken = ScratchPath("state.gif");
  WriteBytes(broken, "GIF");
  Start();
  bool plugins = g_app.registry.count != 0;

  SCOPED_TRACE("initial");
  ExpectPanel({false, false, false, true, false, false, "n/a", "velbrix"});
  HWND list = GetDlgItem(g_app.panelWindow, IDC_PLUGINS);
  EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 0);
  if (!plugins) {
    char item[64] = "";
    SendMessageA(list, CB_GETLBTEXT, 0, LPARAM(item));
    EXPECT_STREQ(item, "no plugins found");
    EXPECT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), 1);
    EXPECT_FALSE(IsWindowEnabled(list));
  } else {
    EXPECT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), LRESULT(g_app.registry.count));
  }

  SetPath(deep);
  {
    SCOPED_TRACE("24 bits");
    ExpectPanel({plugins, true, true, true, false, false, "33x17, 24bpp", "velbrix - state24.bmp"});
  }
  SetPath(paletted);
  {
    SCOPED_TRACE("8 bits after 24");
    ExpectPanel({plugins, true, true, false, true, true, "12x9, 8bpp", "velbrix - state8.bmp"});
  }
  SetPath(broken);
  {
    SCOPED_TRACE("failed after 8 bits: palette set stays visible, disabled");
    ExpectPanel({false, false, false, false, false, true, "n/a", "velbrix"});
    EXPECT_NE(g_app.currentImage, nullptr); // recognised, refused by its reader
    EXPECT_EQ(g_app.displayBitmap, nullptr);
  }
  SetPath(deep);
  SetPath(ScratchPath("no such file.bmp"));
  {
    SCOPED_TRACE("failed after 24 bits");
    ExpectPanel({false, false, false, true, false, false, "n/a", "velbrix"});
    EXPECT_EQ(g_app.currentImage, nullptr);
  }
  EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 0); // the list is never touched by a load
}

TEST_F(PanelTest, KeyColourFieldsAreKeptAcrossLoads) {
  std::string deep = Write24("keep24.bmp", 4, 4);
  std::string paletted = Write8("keep8.bmp", 4, 4);
  Start();
  SetPath(deep);
  SetDlgItemTextA(g_app.panelWindow, IDC_RED, "12");
  SetDlgItemTextA(g_app.panelWindow, IDC_GREEN, "34");
  SetDlgItemTextA(g_app.panelWindow, IDC_BLUE, "56");
  SetPath(paletted);
  SetDlgItemTextA(g_app.panelWindow, IDC_PALETTE_INDEX, "7");
  SetPath("");
  SetPath(deep);
  EXPECT_EQ(ControlText(IDC_RED), "12");
  EXPECT_EQ(ControlText(IDC_GREEN), "34");
  EXPECT_EQ(ControlText(IDC_BLUE), "56");
  EXPECT_EQ(ControlText(IDC_PALETTE_INDEX), "7");
  // Typing into them or choosing a list item loads nothing.
  ImageBuffer *image = g_app.currentImage;
  SendMessageA(GetDlgItem(g_app.panelWindow, IDC_RED), WM_CHAR, '9', 1);
  SendMessageA(g_app.panelWindow, WM_COMMAND, MAKEWPARAM(IDC_PLUGINS, CBN_SELCHANGE),
               LPARAM(GetDlgItem(g_app.panelWindow, IDC_PLUGINS)));
  EXPECT_EQ(g_app.currentImage, image);
}

// Width of a text in a control's own font.
int TextWidthIn(HWND control, const std::string &text) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageA(control, WM_GETFONT, 0, 0)));
  SIZE size = {0, 0};
  GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return int(size.cx);
}

// Each key colour field shows three digits at the window's fixed size: "145" and the widest
// digit triple, in the field's own font, fit its formatting rectangle (the client area less the
// margins), and three typed digits all stay in the field, none refused for lack of room.
TEST_F(PanelTest, KeyFieldsShowThreeDigits) {
  Start();
  for (int id : {IDC_RED, IDC_GREEN, IDC_BLUE, IDC_PALETTE_INDEX}) {
    SCOPED_TRACE(id);
    HWND field = GetDlgItem(g_app.panelWindow, id);
    RECT format = {};
    SendMessageA(field, EM_GETRECT, 0, LPARAM(&format));
    RECT client;
    GetClientRect(field, &client);
    EXPECT_GE(format.left, client.left);
    EXPECT_LE(format.right, client.right);
    int widest = 0;
    for (char d = '0'; d <= '9'; ++d)
      widest = std::max(widest, TextWidthIn(field, std::string(3, d)));
    EXPECT_LE(TextWidthIn(field, "145"), format.right - format.left);
    EXPECT_LE(widest, format.right - format.left);

    EnableWindow(field, TRUE);
    SetWindowTextA(field, "");
    for (char c : std::string("145"))
      SendMessageA(field, WM_CHAR, WPARAM(c), 1);
    EXPECT_EQ(WindowText(field), "145");
  }
}

// The line at the bottom left names the version that velbrix.exe carries in its version
// resource, and has room for it.
TEST_F(PanelTest, VersionLineShowsTheBuildsVersion) {
  std::string program = VX_PROGRAM;
  std::replace(program.begin(), program.end(), '/', '\\');
  DWORD handle = 0, size = GetFileVersionInfoSizeA(program.c_str(), &handle);
  ASSERT_GT(size, 0u) << program;
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(program.c_str(), 0, size, block.data()));
  char *version = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\ProductVersion",
                             reinterpret_cast<void **>(&version), &length));
  Start();
  EXPECT_EQ(ControlText(IDC_VERSION), std::string("velbrix ") + version);
  HWND line = GetDlgItem(g_app.panelWindow, IDC_VERSION);
  RECT client;
  GetClientRect(line, &client);
  EXPECT_LE(TextWidthIn(line, ControlText(IDC_VERSION)), client.right);
}

TEST_F(PanelTest, TitleNamePart) {
  Start();
  std::string dir = ScratchPath("names");
  CreateDirectoryA(dir.c_str(), nullptr);
  std::string file = dir + "\\n.bmp";
  WriteBmp24(file, {2, 2, [](int, int) { return RGB(0, 0, 0); }});
  std::string slashed = file;
  for (char &c : slashed)
    if (c == '\\')
      c = '/';
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, cwd);
  SetCurrentDirectoryA(dir.c_str()); // "Z:n.bmp" names the file in the drive's current directory
  struct {
    std::string path, title;
  } cases[] = {
      {file, "velbrix - n.bmp"},
      // Slashes are taken as backslashes, all of them or some.
      {slashed, "velbrix - n.bmp"},
      {dir + "/n.bmp", "velbrix - n.bmp"},
      {file.substr(0, 2) + "n.bmp", "velbrix - n.bmp"},
      {"n.bmp", "velbrix - n.bmp"},
  };
  for (const auto &c : cases) {
    SetPath(c.path);
    EXPECT_EQ(WindowText(g_app.mainWindow), c.title) << c.path;
  }
  SetCurrentDirectoryA(cwd);
}

// A name part long enough to overflow the 1024-byte text buffer is cut at its end. Such names
// cannot reach the title through a real file (detection refuses over-long paths), so the title
// step runs on its own with guard bytes behind the buffer.
TEST_F(PanelTest, OverlongNameIsCutNotOverflowed) {
  Start();
  std::string name(1023, 'n');
  std::memcpy(g_app.inputPath, name.c_str(), name.size() + 1);
  char *buffer = g_app.textBuffer;
  char *guarded = static_cast<char *>(GlobalAlloc(GPTR, 1100));
  std::memset(guarded + 1024, 0x5A, 76);
  g_app.textBuffer = guarded;
  ShowWindowTitle();
  std::string title = WindowText(g_app.mainWindow);
  EXPECT_EQ(title, ("velbrix - " + name).substr(0, 1023));
  for (int i = 1024; i < 1100; ++i)
    ASSERT_EQ(guarded[i], 0x5A) << i;
  g_app.textBuffer = buffer;
  GlobalFree(guarded);
}

int g_decodes;
bool CountingDecode(const char *path, int kind, ImageBuffer *image, DisplayHeader *header) {
  ++g_decodes;
  return DecodeImageFile(path, kind, image, header);
}

// Every change of the field reruns the load; texts that name no file cost only detection.
TEST_F(PanelTest, TypingAPathCharacterByCharacter) {
  WriteBmp24(ScratchPath("t24.bmp"), {5, 3, [](int, int) { return RGB(255, 0, 0); }});
  Start();
  g_decodes = 0;
  g_decodeImage = CountingDecode;
  std::string typed;
  for (char c : std::string("t24.bmp")) {
    Type(std::string(1, c));
    typed += c;
    EXPECT_EQ(ControlText(IDC_PATH), typed);
    if (typed != "t24.bmp") {
      SCOPED_TRACE(typed);
      EXPECT_EQ(g_app.currentImage, nullptr); // nothing allocated
      EXPECT_EQ(g_app.displayBitmap, nullptr);
      EXPECT_EQ(ControlText(IDC_INFO), "n/a");
      EXPECT_EQ(WindowText(g_app.mainWindow), "velbrix");
    }
  }
  EXPECT_EQ(g_decodes, 1); // only the completed name reached the decoder
  EXPECT_EQ(ControlText(IDC_INFO), "5x3, 24bpp");
  EXPECT_EQ(WindowText(g_app.mainWindow), "velbrix - t24.bmp");

  Type("\b"); // one character deleted: the picture goes at once
  EXPECT_EQ(ControlText(IDC_PATH), "t24.bm");
  EXPECT_EQ(g_app.currentImage, nullptr);
  EXPECT_EQ(ControlText(IDC_INFO), "n/a");
  Type("p");
  EXPECT_EQ(ControlText(IDC_INFO), "5x3, 24bpp");
  SetPath(""); // emptied: no picture, no file touched
  EXPECT_EQ(g_app.currentImage, nullptr);
  EXPECT_EQ(g_decodes, 2);
}

// A text file: recognised as nothing after reading its first bytes, never decoded.
TEST_F(PanelTest, UnrecognisedFileIsNotDecoded) {
  WriteBytes(ScratchPath("notes.txt"), "BA not a bitmap");
  Start();
  g_decodes = 0;
  g_decodeImage = CountingDecode;
  SetPath(ScratchPath("notes.txt"));
  EXPECT_EQ(g_decodes, 0);
  EXPECT_EQ(g_app.currentImage, nullptr);
  EXPECT_EQ(ControlText(IDC_INFO), "n/a");
}

// The open dialog's record, checked through the replaceable call.
OPENFILENAMEA g_seenOfn;
std::string g_seenFile, g_seenFilter, g_chosen;
BOOL WINAPI RecordOpenDialog(LPOPENFILENAMEA ofn) {
  g_seenOfn = *ofn;
  g_seenFile = ofn->lpstrFile;
  const char *p = ofn->lpstrFilter;
  g_seenFilter.clear();
  while (*p) {
    g_seenFilter += std::string(p) + "|";
    p += std::strlen(p) + 1;
  }
  if (g_chosen.empty())
    return FALSE;
  std::strcpy(ofn->lpstrFile, g_chosen.c_str());
  return TRUE;
}

TEST_F(PanelTest, BrowseOffersTheFieldWithoutTrailingBackslash) {
  std::string file = Write24("browse24.bmp", 6, 2);
  Start();
  g_openFileDialog = RecordOpenDialog;
  std::string dir = file.substr(0, file.rfind('\\') + 1);
  SetPath(dir);
  g_chosen = file;
  EnableWindow(GetDlgItem(g_app.panelWindow, IDC_CONVERT), TRUE); // so that it can take the focus
  SendMessageA(g_app.panelWindow, WM_COMMAND, MAKEWPARAM(IDC_BROWSE, BN_CLICKED),
               LPARAM(GetDlgItem(g_app.panelWindow, IDC_BROWSE)));
  EXPECT_EQ(g_seenOfn.lStructSize, sizeof(OPENFILENAMEA));
  EXPECT_EQ(g_seenOfn.hwndOwner, g_app.mainWindow);
  EXPECT_EQ(g_seenOfn.hInstance, GetModuleHandleA(nullptr));
  EXPECT_EQ(g_seenFilter, "no filter|*.*|"
                          "windows or os/2 bitmap (*.bmp)|*.bmp|"
                          "compuserv graphics interchange (*.gif)|*.gif|"
                          "jpeg file format (*.jpg)|*.jpg|"
                          "portable network graphics (*.png)|*.png|"
                          "supported file formats|*.bmp;*.gif;*.jpg;*.png|");
  EXPECT_EQ(g_seenOfn.lpstrCustomFilter, nullptr);
  EXPECT_EQ(g_seenOfn.nFilterIndex, 6u);
  EXPECT_EQ(g_seenOfn.lpstrFile, g_app.inputPath);
  EXPECT_EQ(g_seenOfn.nMaxFile, 1024u);
  EXPECT_EQ(g_seenFile, dir.substr(0, dir.size() - 1));
  EXPECT_EQ(g_seenOfn.lpstrFileTitle, nullptr);
  EXPECT_EQ(g_seenOfn.lpstrInitialDir, nullptr);
  EXPECT_STREQ(g_seenOfn.lpstrTitle, "choose file...");
  EXPECT_EQ(g_seenOfn.Flags, 0x0020180Cu);
  // Chosen: into the field, focus on the convert button, loaded.
  EXPECT_EQ(ControlText(IDC_PATH), file);
  EXPECT_EQ(GetFocus(), GetDlgItem(g_app.panelWindow, IDC_CONVERT));
  EXPECT_EQ(ControlText(IDC_INFO), "6x2, 24bpp");
}

TEST_F(PanelTest, BrowseCancelledKeepsFieldAndPicture) {
  std::string file = Write24("keep.bmp", 6, 2);
  Start(file.c_str());
  ImageBuffer *image = g_app.currentImage;
  g_openFileDialog = RecordOpenDialog;
  g_chosen.clear();
  // Any notification code of command 1003 browses.
  SendMessageA(g_app.panelWindow, WM_COMMAND, MAKEWPARAM(IDC_BROWSE, 0x1234), 0);
  EXPECT_EQ(g_seenFile, file);
  EXPECT_EQ(ControlText(IDC_PATH), file);
  EXPECT_EQ(g_app.currentImage, image);
  RECT update;
  EXPECT_TRUE(GetUpdateRect(g_app.mainWindow, &update, FALSE)); // the strip awaits a repaint
  EXPECT_EQ(update.bottom, 128);
}

// A chosen or dropped path that did not load stays in the field with all of it selected.
void ExpectFailedWithPathSelected(const std::string &path) {
  EXPECT_EQ(ControlText(IDC_PATH), path);
  DWORD from = 1, to = 0;
  SendDlgItemMessageA(g_app.panelWindow, IDC_PATH, EM_GETSEL, WPARAM(&from), LPARAM(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, DWORD(path.size()));
  EXPECT_EQ(ControlText(IDC_INFO), "n/a");
}

TEST_F(PanelTest, BrowseChoiceThatFailsSelectsTheField) {
  std::string text = ScratchPath("chosen.txt");
  WriteBytes(text, "hello");
  Start();
  g_openFileDialog = RecordOpenDialog;
  g_chosen = text;
  SendMessageA(g_app.panelWindow, WM_COMMAND, IDC_BROWSE, 0);
  ExpectFailedWithPathSelected(text);
}

// The real dialog, operated by a timer: what it offers; cancelled once, then a file name typed
// into it and confirmed.
TEST_F(PanelTest, BrowseDrivesTheRealOpenDialog) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string dir = std::string(temp) + "velbrix browse\\";
  CreateDirectoryA(dir.c_str(), nullptr);
  std::string file = dir + "real24.bmp";
  WriteBmp24(file, {7, 5, [](int, int) { return RGB(4, 5, 6); }});
  Start();
  SetPath(dir);
  std::string initialName, type;
  bool choose = false;
  ModalHook hook([&](const ModalSeen &dialog) {
    // The file name box: a combo box (cmb13) in the explorer style, else an edit (edt1).
    HWND name = GetDlgItem(dialog.window, 0x47C);
    if (!name)
      name = GetDlgItem(dialog.window, 0x480);
    initialName = WindowText(name);
    type = WindowText(GetDlgItem(dialog.window, 0x470)); // cmb1, the filter list
    if (!choose) {
      PostMessageA(dialog.window, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    SetWindowTextA(name, file.c_str());
    PostMessageA(GetDlgItem(dialog.window, IDOK), BM_CLICK, 0, 0);
  });
  BrowseForImage();
  ASSERT_EQ(hook.seen.size(), 1u);
  EXPECT_EQ(hook.seen[0].caption, "choose file...");
  EXPECT_EQ(hook.seen[0].owner, g_app.mainWindow);
  // The text without its backslash names the folder itself: the dialog offers its name.
  EXPECT_EQ(initialName, "velbrix browse");
  EXPECT_EQ(type, "supported file formats");
  EXPECT_EQ(ControlText(IDC_PATH), dir); // cancelled: unchanged
  EXPECT_EQ(g_app.currentImage, nullptr);

  choose = true;
  BrowseForImage();
  ASSERT_EQ(hook.seen.size(), 2u);
  EXPECT_EQ(ControlText(IDC_PATH), file);
  EXPECT_EQ(ControlText(IDC_INFO), "7x5, 24bpp");
  EXPECT_EQ(WindowText(g_app.mainWindow), "velbrix - real24.bmp");
}

TEST_F(PanelTest, DropLoadsTheFirstOfThreeFiles) {
  std::string first = Write24("drop1.bmp", 9, 8);
  std::string second = Write24("drop2.bmp", 3, 3);
  std::string third = Write8("drop3.bmp", 4, 4);
  Start();
  EnableWindow(GetDlgItem(g_app.panelWindow, IDC_CONVERT), TRUE); // so that it can take the focus
  LRESULT result =
      SendMessageA(g_app.mainWindow, WM_DROPFILES, WPARAM(MakeDrop({first, second, third})), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ControlText(IDC_PATH), first);
  EXPECT_EQ(ControlText(IDC_INFO), "9x8, 24bpp");
  EXPECT_EQ(WindowText(g_app.mainWindow), "velbrix - drop1.bmp");
  EXPECT_EQ(GetFocus(), GetDlgItem(g_app.panelWindow, IDC_CONVERT));
}

TEST_F(PanelTest, DroppedNonImageShowsItsPathSelected) {
  std::string text = ScratchPath("dropped.txt");
  WriteBytes(text, "plain words");
  Start();
  HDROP drop = MakeDrop({text});
  SendMessageA(g_app.mainWindow, WM_DROPFILES, WPARAM(drop), 0);
  ExpectFailedWithPathSelected(text);
  EXPECT_EQ(WindowText(g_app.mainWindow), "velbrix");
}

TEST_F(PanelTest, EmptyDropLoadsNothing) {
  std::string file = Write24("stay.bmp", 2, 2);
  Start(file.c_str());
  ImageBuffer *image = g_app.currentImage;
  SendMessageA(g_app.mainWindow, WM_DROPFILES, WPARAM(MakeDrop({})), 0);
  EXPECT_EQ(g_app.currentImage, image);
  EXPECT_EQ(ControlText(IDC_PATH), file);
}

TEST_F(PanelTest, CloseCommandActsWhateverItsNotification) {
  Start();
  HWND main = g_app.mainWindow;
  SendMessageA(g_app.panelWindow, WM_COMMAND, MAKEWPARAM(IDC_CLOSE, 0x7777), 0);
  EXPECT_TRUE(IsWindow(main)); // posted, not yet handled
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_FALSE(IsWindow(main));
  EndVelbrix();
  started_ = false;
}

} // namespace
