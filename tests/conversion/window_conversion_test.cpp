// The program's convert command in a real window: the save dialog it asks for, the request it
// builds from the image and the key colour fields, focus and the strip's text afterwards, and a
// dropped picture converted by the sample module to the same bytes as velbrix-cli writes.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../pluginhost/plugin_gui.h"
#include "resource.h"
#include "shell.h"
#include "test_files.h"

namespace {

// The save dialog as the command asked for it, and what it answers.
struct SaveDialogRecord {
  int calls = 0;
  OPENFILENAMEA settings = {};
  std::string initialName, filter, title;
  BOOL answer = TRUE;
  std::string chosenPath; // written into the buffer when not empty and answering TRUE
} saveDialog;

BOOL WINAPI RecordSaveDialog(LPOPENFILENAMEA ofn) {
  SaveDialogRecord &d = saveDialog;
  ++d.calls;
  d.settings = *ofn;
  d.initialName = ofn->lpstrFile;
  const char *f = ofn->lpstrFilter;
  size_t n = 0;
  while (f && (f[n] || f[n + 1]))
    ++n;
  d.filter.assign(f ? f : "", f ? n + 2 : 0);
  d.title = ofn->lpstrTitle ? ofn->lpstrTitle : "";
  if (d.answer && !d.chosenPath.empty())
    strcpy(ofn->lpstrFile, d.chosenPath.c_str());
  return d.answer;
}

// A converter that records its request; installed in the host's copy of an entry.
struct ConvertRecord {
  int calls = 0;
  ConvertRequest request = {};
  std::string outputPath;
  const char *answer = " recorded ";
} converter;

const char *VX_PLUGIN_CALL RecordConvert(const ConvertRequest *request, const char *outputPath) {
  ++converter.calls;
  converter.request = *request;
  converter.outputPath = outputPath;
  return converter.answer;
}

// The same for an entry with the extension, which the window converts through it.
const char *VX_PLUGIN_CALL RecordConvert2(const ConvertRequest2 *request, const char *,
                                          const char *outputPath) {
  return RecordConvert(request->base, outputPath);
}

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    if (!IsDialogMessageA(g_app.panelWindow, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
}

std::string Here(const std::string &name) {
  char dir[MAX_PATH];
  GetCurrentDirectoryA(sizeof dir, dir);
  return std::string(dir) + "\\" + name;
}

// The sample converter's file types; the literal's own terminator is the list's second NUL.
const char kSampleFilter[] = "binary files (*.bin;*.raw;*.rgb)\0*.bin;*.raw;*.rgb\0"
                             "no filter (all files)\0*.*\0";

class WindowConversion : public ::testing::Test {
protected:
  void SetUp() override {
    saveDialog = SaveDialogRecord();
    converter = ConvertRecord();
    g_saveDialog = RecordSaveDialog;
    ASSERT_EQ(StartVelbrix(GetModuleHandleA(nullptr), ""), 0);
    Pump();
    ASSERT_EQ(g_app.registry.count, 16u)
        << "the sample, tiles, Game Boy and SNES modules beside the test";
  }

  void TearDown() override {
    if (g_app.mainWindow)
      DestroyWindow(g_app.mainWindow);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
      DispatchMessageA(&msg);
    EndVelbrix();
    g_saveDialog = GetSaveFileNameA;
  }

  HWND Control(int id) { return GetDlgItem(g_app.panelWindow, id); }
  void SetField(int id, const char *text) { SetDlgItemTextA(g_app.panelWindow, id, text); }

  void Load(const std::string &path) {
    SetField(IDC_PATH, path.c_str()); // the field's change runs the load
    Pump();
  }

  void Select(int item) { SendMessageA(Control(IDC_PLUGINS), CB_SETCURSEL, item, 0); }

  void Convert() {
    SendMessageA(g_app.panelWindow, WM_COMMAND, MAKEWPARAM(IDC_CONVERT, BN_CLICKED),
                 LPARAM(Control(IDC_CONVERT)));
    Pump();
  }

  void RecordEntry(int item) {
    g_app.registry.entries[item].convert = RecordConvert;
    if (g_app.registry.extensions && g_app.registry.extensions[item].convert)
      g_app.registry.extensions[item].convert = RecordConvert2;
  }
};

struct NameCase {
  const char *file, *pathGiven, *proposed;
};

class ProposedName : public WindowConversion, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ProposedName, SaveDialogOpensOnTheProposedNameWithTheConvertersSettings) {
  const NameCase c = GetParam();
  CreateDirectoryA(Here("my.pics").c_str(), nullptr);
  WriteSample24(Here(c.file));
  Load(Here(c.pathGiven));
  ASSERT_TRUE(g_app.loadSucceeded);
  RecordEntry(0);
  saveDialog.answer = FALSE;
  Convert();
  ASSERT_EQ(saveDialog.calls, 1);
  EXPECT_EQ(saveDialog.initialName, Here(c.proposed));
  const OPENFILENAMEA &s = saveDialog.settings;
  EXPECT_EQ(s.lStructSize, sizeof(OPENFILENAMEA));
  EXPECT_EQ(s.hwndOwner, g_app.mainWindow);
  EXPECT_EQ(s.hInstance, g_app.instance);
  EXPECT_EQ(saveDialog.filter, std::string(kSampleFilter, sizeof kSampleFilter));
  EXPECT_EQ(s.nFilterIndex, 0u);
  EXPECT_EQ(s.lpstrFile, g_app.outputPath);
  EXPECT_EQ(s.nMaxFile, 1024u);
  EXPECT_EQ(saveDialog.title, "convert to...");
  EXPECT_EQ(s.Flags, 0x20880Eu);
  EXPECT_EQ(s.lpstrCustomFilter, nullptr);
  EXPECT_EQ(s.lpstrFileTitle, nullptr);
  EXPECT_EQ(s.lpstrInitialDir, nullptr);
  EXPECT_EQ(s.lpstrDefExt, nullptr);
  EXPECT_EQ(s.lpfnHook, nullptr);
  EXPECT_EQ(s.lpTemplateName, nullptr);
  // Cancelled: nothing converted, no text in the strip.
  EXPECT_EQ(converter.calls, 0);
  EXPECT_EQ(g_app.resultText, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Window, ProposedName,
    ::testing::Values(NameCase{"photo.gif", "photo.gif", "photo.bin"},
                      NameCase{"photo", "photo", "photo.bin"},
                      NameCase{"photo", "photo.", "photo.bin"},
                      NameCase{"my.pics\\photo", "my.pics\\photo", "my.pics\\photo.bin"},
                      NameCase{"my.pics\\photo", "my.pics/photo", "my.pics\\photo.bin"}));

// The modules in file-name order ("velbrix plugin", "velbrix tiles", "velbrix tiles_gameboy",
// "velbrix tiles_snes": each later module's name sorts after those before it), each in its
// chain's order.
TEST_F(WindowConversion, PluginListShowsTheKeptEntriesInTableOrder) {
  HWND list = Control(IDC_PLUGINS);
  const char *expected[] = {"convert to 16 bpp raw binary data (by Orlo)",
                            "this plugin only displays a dialog box :)",
                            "GBA/NDS background, 4bpp tiles + palette + map",
                            "GBA/NDS background, 8bpp tiles + palette + map",
                            "GBA/NDS sprite, 4bpp tiles + palette",
                            "GBA/NDS sprite, 8bpp tiles + palette",
                            "GBA mode 4 / NDS 256-colour bitmap + palette",
                            "Game Boy background, 2bpp tiles + map + BGP",
                            "Game Boy sprite, 2bpp tiles + OBP0",
                            "Game Boy Color background, 2bpp tiles + palettes + map + attributes",
                            "Game Boy Color sprite, 2bpp tiles + 8 palettes",
                            "SNES background, 2bpp tiles + palettes + map",
                            "SNES background, 4bpp tiles + palettes + map",
                            "SNES background, 8bpp tiles + palette + map",
                            "SNES sprites, 4bpp tiles + palettes",
                            "SNES mode 7, 8bpp tiles + map + palette"};
  ASSERT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), 16);
  char item[128];
  for (int i = 0; i < 16; ++i) {
    SendMessageA(list, CB_GETLBTEXT, i, LPARAM(item));
    EXPECT_STREQ(item, g_app.registry.entries[i].description);
    EXPECT_STREQ(item, expected[i]);
  }
  EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 0);
  EXPECT_TRUE(IsWindowEnabled(list));
}

TEST_F(WindowConversion, CancelClearsThePreviousMessage) {
  WriteSample24(Here("cancel.bmp"));
  Load(Here("cancel.bmp"));
  RecordEntry(0);
  Convert();
  ASSERT_STREQ(g_app.resultText, " recorded ");
  saveDialog.answer = FALSE;
  Convert();
  EXPECT_EQ(saveDialog.calls, 2);
  EXPECT_EQ(converter.calls, 1);
  EXPECT_EQ(g_app.resultText, nullptr);
}

struct KeyCase {
  const char *red, *green, *blue, *index;
  int32_t keyRed, keyGreen, keyBlue;
};

class TwentyFourBitKey : public WindowConversion, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(TwentyFourBitKey, EachColourFieldOnItsOwn) {
  const KeyCase c = GetParam();
  WriteSample24(Here("key24.bmp"));
  Load(Here("key24.bmp"));
  SetField(IDC_RED, c.red);
  SetField(IDC_GREEN, c.green);
  SetField(IDC_BLUE, c.blue);
  SetField(IDC_PALETTE_INDEX, c.index); // not consulted above 8 bits
  RecordEntry(0);
  saveDialog.chosenPath = Here("key24.out");
  Convert();
  ASSERT_EQ(converter.calls, 1);
  const ConvertRequest &r = converter.request;
  const ImageBuffer &image = *g_app.currentImage;
  EXPECT_EQ(r.width, 3u);
  EXPECT_EQ(r.height, 2u);
  EXPECT_EQ(r.bitsPerPixel, 24u);
  EXPECT_EQ(r.colorCount, 0u);
  EXPECT_EQ(r.rowStride, 12u);
  EXPECT_EQ(r.pixels, image.pixels);
  EXPECT_EQ(r.colorMap, nullptr);
  EXPECT_EQ(r.keyRed, c.keyRed);
  EXPECT_EQ(r.keyGreen, c.keyGreen);
  EXPECT_EQ(r.keyBlue, c.keyBlue);
  EXPECT_EQ(converter.outputPath, Here("key24.out"));
}

INSTANTIATE_TEST_SUITE_P(Window, TwentyFourBitKey,
                         ::testing::Values(KeyCase{"255", "", "0", "7", 255, -1, 0},
                                           KeyCase{"", "", "", "", -1, -1, -1},
                                           KeyCase{"300", "999", "4294967295", "", 300, 999, -1},
                                           KeyCase{"4294967296", "12", "x", "", -1, 12, -1}));

class PaletteKey : public WindowConversion, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(PaletteKey, IndexFieldInAllThreeKeyFields) {
  const KeyCase c = GetParam();
  WriteSample8(Here("key8.bmp"));
  Load(Here("key8.bmp"));
  SetField(IDC_RED, c.red); // not consulted at 8 bits
  SetField(IDC_GREEN, c.green);
  SetField(IDC_BLUE, c.blue);
  SetField(IDC_PALETTE_INDEX, c.index);
  RecordEntry(0);
  Convert();
  ASSERT_EQ(converter.calls, 1);
  const ConvertRequest &r = converter.request;
  EXPECT_EQ(r.bitsPerPixel, 8u);
  EXPECT_EQ(r.colorCount, g_app.currentImage->colorCount);
  EXPECT_EQ(r.rowStride, 4u);
  EXPECT_EQ(r.colorMap, g_app.currentImage->ColorMapEntry(0));
  EXPECT_EQ(r.keyRed, c.keyRed);
  EXPECT_EQ(r.keyGreen, c.keyGreen);
  EXPECT_EQ(r.keyBlue, c.keyBlue);
}

INSTANTIATE_TEST_SUITE_P(Window, PaletteKey,
                         ::testing::Values(KeyCase{"1", "2", "3", "7", 7, 7, 7},
                                           KeyCase{"1", "2", "3", "", -1, -1, -1},
                                           KeyCase{"", "", "", "999", 999, 999, 999}));

TEST_F(WindowConversion, EntryWithoutSaveSpecGetsTheInputPathUnchanged) {
  WriteSample24(Here("nospec.bmp"));
  Load(Here("nospec.bmp"));
  RecordEntry(0);
  g_app.registry.entries[0].saveSpec = nullptr;
  Convert();
  EXPECT_EQ(saveDialog.calls, 0);
  ASSERT_EQ(converter.calls, 1);
  EXPECT_EQ(converter.outputPath, Here("nospec.bmp"));
}

TEST_F(WindowConversion, FocusFollowsTheResultText) {
  WriteSample24(Here("focus.bmp"));
  Load(Here("focus.bmp"));
  SetForegroundWindow(g_app.mainWindow);
  RecordEntry(0);
  Convert();
  EXPECT_EQ(g_app.resultText, converter.answer);
  EXPECT_EQ(GetFocus(), Control(IDC_PATH));
  DWORD start = 1, end = 0;
  SendMessageA(Control(IDC_PATH), EM_GETSEL, WPARAM(&start), LPARAM(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, DWORD(Here("focus.bmp").size()));

  converter.answer = nullptr;
  Convert();
  EXPECT_EQ(converter.calls, 2);
  EXPECT_EQ(g_app.resultText, nullptr);
  EXPECT_EQ(GetFocus(), Control(IDC_CONVERT));
}

// Whether the strip shows text: the text colour in the band where the text is drawn.
bool StripShowsText() {
  RedrawWindow(g_app.mainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  HDC dc = GetDC(g_app.mainWindow);
  RECT client;
  GetClientRect(g_app.mainWindow, &client);
  bool found = false;
  for (int y = 64; y < 84 && !found; ++y)
    for (int x = 0; x < client.right && !found; ++x)
      found = GetPixel(dc, x, y) == RGB(120, 120, 120);
  ReleaseDC(g_app.mainWindow, dc);
  return found;
}

TEST_F(WindowConversion, ResultTextStaysUntilTheNextClickOrLoad) {
  WriteSample24(Here("strip.bmp"));
  Load(Here("strip.bmp"));
  RecordEntry(0);
  EXPECT_FALSE(StripShowsText());
  Convert();
  EXPECT_STREQ(g_app.resultText, " recorded ");
  EXPECT_TRUE(StripShowsText());
  EXPECT_TRUE(StripShowsText()) << "painted again on every repaint";
  SendMessageA(g_app.mainWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 100));
  EXPECT_EQ(g_app.resultText, nullptr);
  EXPECT_FALSE(StripShowsText());

  Convert();
  EXPECT_NE(g_app.resultText, nullptr);
  Load(Here("strip.bmp"));
  EXPECT_EQ(g_app.resultText, nullptr);
}

TEST_F(WindowConversion, CommandDoesNothingWithoutAnImageOrAnEntry) {
  const char *previous = " previous ";
  RecordEntry(0);
  g_app.resultText = previous;
  Convert(); // nothing loaded
  Load(Here("no-such-picture.bmp"));
  g_app.resultText = previous;
  Convert(); // the load failed
  WriteSample24(Here("none.bmp"));
  Load(Here("none.bmp"));
  g_app.resultText = previous;
  const uint32_t count = g_app.registry.count;
  g_app.registry.count = 0; // as if no entry was kept: item 0 is not below count
  Convert();
  g_app.registry.count = count;
  SendMessageA(Control(IDC_PLUGINS), CB_SETCURSEL, WPARAM(-1), 0); // no selection
  Convert();
  EXPECT_EQ(saveDialog.calls, 0);
  EXPECT_EQ(converter.calls, 0);
  EXPECT_EQ(g_app.resultText, previous);
}

TEST_F(WindowConversion, DemonstrationEntryShowsItsBoxAndLeavesTheFileAlone) {
  WriteSample24(Here("nop.bmp"));
  const Bytes before = ReadBytes(Here("nop.bmp"));
  Load(Here("nop.bmp"));
  Select(1);
  {
    NopBoxCloser closer;
    Convert();
    EXPECT_EQ(closer.text, "this plugin actually does nothing!\nand it works!");
    EXPECT_EQ(closer.owner, g_app.mainWindow);
  }
  EXPECT_EQ(saveDialog.calls, 0);
  EXPECT_STREQ(g_app.resultText, " yes, it works  ;) ");
  EXPECT_EQ(ReadBytes(Here("nop.bmp")), before);
}

void Drop(const std::string &path) {
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + path.size() + 2);
  DROPFILES *files = static_cast<DROPFILES *>(GlobalLock(memory));
  files->pFiles = sizeof(DROPFILES);
  memcpy(reinterpret_cast<char *>(files + 1), path.c_str(), path.size());
  GlobalUnlock(memory);
  SendMessageA(g_app.mainWindow, WM_DROPFILES, WPARAM(memory), 0);
  Pump();
}

std::string FieldText(HWND control) {
  char text[64] = {};
  GetWindowTextA(control, text, sizeof text);
  return text;
}

int RunCli(const std::vector<std::string> &args) {
  std::string cmd = VX_CLI_PATH;
  for (char &c : cmd)
    if (c == '/')
      c = '\\';
  cmd = "\"" + cmd + "\"";
  for (const std::string &a : args)
    cmd += " \"" + a + "\"";
  return system(("\"" + cmd + " >nul 2>nul\"").c_str());
}

TEST_F(WindowConversion, DroppedPictureWithPickedKeyMatchesTheCli) {
  WriteSample24(Here("dropped.bmp"));
  Drop(Here("dropped.bmp"));
  ASSERT_TRUE(g_app.loadSucceeded);
  // A click on the magenta pixel of the top row picks it as the key colour.
  SendMessageA(g_app.mainWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 0));
  EXPECT_EQ(FieldText(Control(IDC_RED)), "255");
  EXPECT_EQ(FieldText(Control(IDC_GREEN)), "0");
  EXPECT_EQ(FieldText(Control(IDC_BLUE)), "255");
  Select(0);
  remove(Here("dropped.bin").c_str());
  Convert();
  ASSERT_EQ(saveDialog.calls, 1);
  EXPECT_EQ(saveDialog.initialName, Here("dropped.bin"));
  EXPECT_STREQ(g_app.resultText, " was a lame thinggy ");
  const Bytes window = ReadBytes(Here("dropped.bin"));
  EXPECT_EQ(window,
            (Bytes{0x1F, 0x80, 0x00, 0x00, 0x00, 0x80, 0x41, 0x8C, 0xFF, 0xFF, 0x00, 0x00}));

  EXPECT_EQ(RunCli({"convert", Here("dropped.bmp"), "--key", "255,0,255", "-o", Here("cli.bin")}),
            0);
  EXPECT_EQ(ReadBytes(Here("cli.bin")), window);
}

// A proposed name that would not fit the dialog's 1024 characters is refused: no dialog, and
// nothing written past the buffer.
TEST_F(WindowConversion, ProposedNameTooLongForTheDialogIsRefused) {
  const SaveFileSpec *fileSpec = g_app.registry.entries[0].saveSpec;
  memset(g_app.outputPath, '#', kPathBufferBytes);
  memset(g_app.outputPath, 'a', 1021);
  g_app.outputPath[1021] = 0; // 1021 + ".bin" would need 1026 bytes
  EXPECT_EQ(AskOutputPath(fileSpec), 0);
  EXPECT_EQ(saveDialog.calls, 0);
  EXPECT_EQ(strlen(g_app.outputPath), 1021u);
  for (size_t i = 1022; i < kPathBufferBytes; ++i)
    ASSERT_EQ(g_app.outputPath[i], '#') << i;
  g_app.outputPath[1019] = 0; // 1019 + ".bin" fits with its terminator
  EXPECT_EQ(AskOutputPath(fileSpec), TRUE);
  EXPECT_EQ(saveDialog.calls, 1);
  EXPECT_EQ(saveDialog.initialName.size(), 1023u);
}

// Confirms the real save dialog once it appears: notes its title, the name it opened on and its
// first file type, picks file type typeIndex when it is not 0, types the output path (unless it
// is empty: then the proposed name stays) and presses the dialog's OK button. A dialog that refuses
// the name stays open behind an error box: both are closed and refused is set, so that the test
// fails instead of waiting.
class SaveDialogDriver {
public:
  explicit SaveDialogDriver(const std::string &path, int typeIndex = 0)
      : path_(path), typeIndex_(typeIndex), thread_([this] { Watch(); }) {}
  ~SaveDialogDriver() {
    stop_ = true;
    thread_.join();
  }
  std::string title, initialName, firstType, chosenType;
  std::atomic<bool> refused{false};

private:
  void Watch() {
    const int kFileName = 0x47C, kFileNameEdit = 0x480, kFileTypes = 0x470; // cmb13, edt1, cmb1
    for (int i = 0; i < 400 && !stop_; ++i) {
      if (HWND dialog = FindWindowA("#32770", "convert to...")) {
        Sleep(200); // let it finish initialising
        char text[1100] = {};
        GetWindowTextA(dialog, text, sizeof text);
        title = text;
        const int nameId = GetDlgItem(dialog, kFileName) ? kFileName : kFileNameEdit;
        GetDlgItemTextA(dialog, nameId, text, sizeof text);
        initialName = text;
        text[0] = 0;
        SendDlgItemMessageA(dialog, kFileTypes, CB_GETLBTEXT, 0, LPARAM(text));
        firstType = text;
        if (typeIndex_) {
          HWND types = GetDlgItem(dialog, kFileTypes);
          SendMessageA(types, CB_SETCURSEL, typeIndex_, 0);
          SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kFileTypes, CBN_SELCHANGE), LPARAM(types));
          SendMessageA(types, CB_GETLBTEXT, typeIndex_, LPARAM(text));
          chosenType = text;
        }
        if (!path_.empty())
          SetDlgItemTextA(dialog, nameId, path_.c_str());
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        CloseIfRefused(dialog);
        return;
      }
      Sleep(25);
    }
  }
  void CloseIfRefused(HWND dialog) {
    for (int i = 0; i < 120 && IsWindow(dialog); ++i)
      Sleep(25);
    if (!IsWindow(dialog))
      return;
    refused = true;
    EnumThreadWindows(GetWindowThreadProcessId(dialog, nullptr), CloseErrorBox, LPARAM(dialog));
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  }
  static BOOL CALLBACK CloseErrorBox(HWND window, LPARAM dialog) {
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    if (window != HWND(dialog) && strcmp(name, "#32770") == 0 && IsWindowVisible(window))
      PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return TRUE;
  }
  std::string path_;
  int typeIndex_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(WindowConversion, RealSaveDialogConfirmedWritesThePicture) {
  g_saveDialog = GetSaveFileNameA;
  WriteSample24(Here("real.bmp"));
  Load(Here("real.bmp"));
  SetField(IDC_RED, "255");
  SetField(IDC_GREEN, "0");
  SetField(IDC_BLUE, "255");
  Select(0);
  remove(Here("real-out.raw").c_str());
  {
    SaveDialogDriver driver(Here("real-out.raw"));
    Convert();
    EXPECT_EQ(driver.title, "convert to...");
    EXPECT_EQ(driver.initialName.substr(driver.initialName.find_last_of('\\') + 1), "real.bin")
        << driver.initialName;
    EXPECT_EQ(driver.firstType, "binary files (*.bin;*.raw;*.rgb)");
  }
  EXPECT_STREQ(g_app.resultText, " was a lame thinggy ");
  EXPECT_EQ(ReadBytes(Here("real-out.raw")),
            (Bytes{0x1F, 0x80, 0x00, 0x00, 0x00, 0x80, 0x41, 0x8C, 0xFF, 0xFF, 0x00, 0x00}));
}

std::string Slashed(std::string path) {
  for (char &c : path)
    if (c == '\\')
      c = '/';
  return path;
}

// A path typed with forward slashes (Z:/art/sprite.gif) loads; the field keeps it as typed, the
// title shows the file's name alone and the save dialog opens on the backslashed proposal.
TEST_F(WindowConversion, SlashedPathTypedGivesTheNameInTheTitleAndABackslashedProposal) {
  CreateDirectoryA(Here("art").c_str(), nullptr);
  WriteSample24(Here("art\\sprite.gif"));
  const std::string typed = Slashed(Here("art\\sprite.gif"));
  for (char c : typed)
    SendMessageA(Control(IDC_PATH), WM_CHAR, WPARAM(uint8_t(c)), 1);
  Pump();
  ASSERT_TRUE(g_app.loadSucceeded);
  char text[1100] = {};
  GetWindowTextA(Control(IDC_PATH), text, sizeof text);
  EXPECT_EQ(std::string(text), typed);
  GetWindowTextA(g_app.mainWindow, text, sizeof text);
  EXPECT_STREQ(text, "velbrix - sprite.gif");
  RecordEntry(0);
  saveDialog.answer = FALSE;
  Convert();
  ASSERT_EQ(saveDialog.calls, 1);
  EXPECT_EQ(saveDialog.initialName, Here("art\\sprite.bin"));
}

// The real dialog takes the proposal for a slashed path as it stands: confirmed unchanged, the
// picture is written there.
TEST_F(WindowConversion, RealSaveDialogAcceptsTheProposalForASlashedPath) {
  g_saveDialog = GetSaveFileNameA;
  CreateDirectoryA(Here("art").c_str(), nullptr);
  WriteSample24(Here("art\\slashed.gif"));
  Load(Slashed(Here("art\\slashed.gif")));
  ASSERT_TRUE(g_app.loadSucceeded);
  SetField(IDC_RED, "255");
  SetField(IDC_GREEN, "0");
  SetField(IDC_BLUE, "255");
  Select(0);
  remove(Here("art\\slashed.bin").c_str());
  {
    SaveDialogDriver driver("");
    Convert();
    EXPECT_EQ(driver.title, "convert to...");
    EXPECT_FALSE(driver.refused) << "the dialog refused " << driver.initialName;
  }
  EXPECT_STREQ(g_app.resultText, " was a lame thinggy ");
  EXPECT_EQ(ReadBytes(Here("art\\slashed.bin")),
            (Bytes{0x1F, 0x80, 0x00, 0x00, 0x00, 0x80, 0x41, 0x8C, 0xFF, 0xFF, 0x00, 0x00}));
}

// The tiles module through the real save dialog: C source picked as the file type and a name
// ending in .c gives one C file and its header, the same as velbrix-cli writes. (Wine's dialog
// appends no extension to a name typed without one, whichever type is picked, so the name
// carries it.)
TEST_F(WindowConversion, RealSaveDialogChoosingCSourceWritesTheTilesModulesFiles) {
  g_saveDialog = GetSaveFileNameA;
  WriteSample24(Here("tiles.bmp"));
  Load(Here("tiles.bmp"));
  SetField(IDC_RED, "255");
  SetField(IDC_GREEN, "0");
  SetField(IDC_BLUE, "255");
  Select(2); // GBA/NDS background, 4bpp
  for (const char *name : {"tiles-out.c", "tiles-out.h", "tiles-out.pal.c", "tiles-out.map.c"})
    remove(Here(name).c_str());
  {
    SaveDialogDriver driver(Here("tiles-out.c"), 1);
    Convert();
    EXPECT_EQ(driver.initialName.substr(driver.initialName.find_last_of('\\') + 1), "tiles.bin")
        << driver.initialName;
    EXPECT_EQ(driver.firstType, "binary files (*.bin)");
    EXPECT_EQ(driver.chosenType, "C source (*.c)");
  }
  EXPECT_STREQ(g_app.resultText,
               " 1 tiles, 1 distinct, 1 bank, map 1x1, padded to 8x8, key 255,0,255 transparent ");
  const Bytes c = ReadBytes(Here("tiles-out.c")), h = ReadBytes(Here("tiles-out.h"));
  ASSERT_FALSE(c.empty());
  ASSERT_FALSE(h.empty());
  EXPECT_NE(std::string(c.begin(), c.end())
                .find("const unsigned int tiles_out_tiles[8] VELBRIX_ALIGN4 = {"),
            std::string::npos);
  EXPECT_TRUE(ReadBytes(Here("tiles-out.pal.c")).empty()) << "nothing written as binary";
  EXPECT_TRUE(ReadBytes(Here("tiles-out.map.c")).empty());

  CreateDirectoryA(Here("cli").c_str(), nullptr);
  EXPECT_EQ(RunCli({"convert", Here("tiles.bmp"), "--plugin", "3", "--key", "255,0,255", "-o",
                    Here("cli\\tiles-out.c")}),
            0);
  EXPECT_EQ(ReadBytes(Here("cli\\tiles-out.c")), c);
  EXPECT_EQ(ReadBytes(Here("cli\\tiles-out.h")), h);
}

} // namespace
