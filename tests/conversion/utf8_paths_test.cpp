// Paths in any language under the UTF-8 code page the programs' manifests ask for: a picture in
// a folder named with non-ASCII letters loads typed, dropped and as velbrix.exe's start-up
// argument, the title shows its name, and the sample module and velbrix-cli convert it to the
// proposed name beside it. Files are made and read back through the wide calls, which do not
// depend on the code page.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "../pluginhost/plugin_gui.h"
#include "resource.h"
#include "shell.h"
#include "test_files.h"

namespace {

const wchar_t kFolder[] = L"bilder ü日";
const wchar_t kPicture[] = L"möwe 日.bmp";
const wchar_t kOutput[] = L"möwe 日.bin";
const wchar_t kTitle[] = L"velbrix - möwe 日.bmp";
// The sample picture through the 16-bit converter with magenta as the key.
const Bytes kConverted = {0x1F, 0x80, 0x00, 0x00, 0x00, 0x80, 0x41, 0x8C, 0xFF, 0xFF, 0x00, 0x00};

std::string Utf8(const std::wstring &w) {
  std::string s(w.size() * 4, '\0');
  s.resize(WideCharToMultiByte(CP_UTF8, 0, w.c_str(), int(w.size()), &s[0], int(s.size()), nullptr,
                               nullptr));
  return s;
}

std::wstring Folder() {
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  return std::wstring(cwd) + L"\\" + kFolder;
}

Bytes ReadWide(const std::wstring &path) {
  Bytes bytes;
  if (FILE *f = _wfopen(path.c_str(), L"rb")) {
    for (int c; (c = fgetc(f)) != EOF;)
      bytes.push_back(uint8_t(c));
    fclose(f);
  }
  return bytes;
}

// Runs the program's own loop over what is waiting: the quit message comes after the rest.
void RunLoopUntilIdle() {
  PostQuitMessage(0);
  RunMessageLoop();
}

// The save dialog answered as a user who accepts the proposed name.
std::string g_proposed;
BOOL WINAPI AcceptProposedName(LPOPENFILENAMEA ofn) {
  g_proposed = ofn->lpstrFile;
  return TRUE;
}

class Utf8Paths : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    CreateDirectoryW(Folder().c_str(), nullptr);
    WriteSample24("utf8_sample.bmp");
    ASSERT_TRUE(MoveFileExW(L"utf8_sample.bmp", (Folder() + L"\\" + kPicture).c_str(),
                            MOVEFILE_REPLACE_EXISTING));
  }

  void SetUp() override {
    ASSERT_EQ(GetACP(), 65001u) << "the test's manifest asks for the UTF-8 code page";
    DeleteFileW((Folder() + L"\\" + kOutput).c_str());
    g_proposed.clear();
    g_saveDialog = AcceptProposedName;
    ASSERT_EQ(StartVelbrix(GetModuleHandleA(nullptr), ""), 0);
    RunLoopUntilIdle();
  }

  void TearDown() override {
    if (g_app.mainWindow)
      DestroyWindow(g_app.mainWindow); // its destruction posts the quit message
    RunMessageLoop();
    EndVelbrix();
    g_saveDialog = GetSaveFileNameA;
  }

  std::wstring Title() {
    wchar_t text[256] = {};
    GetWindowTextW(g_app.mainWindow, text, 256);
    return text;
  }

  // The loaded picture as the panel shows it, then converted with magenta as the key.
  void ExpectLoadedAndConverted() {
    EXPECT_TRUE(g_app.loadSucceeded);
    EXPECT_EQ(Title(), kTitle);
    EXPECT_EQ(std::string(g_app.inputPath), Utf8(Folder() + L"\\" + kPicture));
    SetDlgItemTextA(g_app.panelWindow, IDC_RED, "255");
    SetDlgItemTextA(g_app.panelWindow, IDC_GREEN, "0");
    SetDlgItemTextA(g_app.panelWindow, IDC_BLUE, "255");
    SendDlgItemMessageA(g_app.panelWindow, IDC_PLUGINS, CB_SETCURSEL, 0, 0);
    SendMessageA(g_app.panelWindow, WM_COMMAND, MAKEWPARAM(IDC_CONVERT, BN_CLICKED),
                 LPARAM(GetDlgItem(g_app.panelWindow, IDC_CONVERT)));
    RunLoopUntilIdle();
    EXPECT_EQ(g_proposed, Utf8(Folder() + L"\\" + kOutput));
    EXPECT_STREQ(g_app.resultText, " was a lame thinggy ");
    EXPECT_EQ(ReadWide(Folder() + L"\\" + kOutput), kConverted);
  }
};

// Typed as the keyboard delivers it, one wide WM_CHAR per letter, through the program's own
// loop. Letters that UTF-8 makes three bytes
// long are the ones a narrow loop loses.
TEST_F(Utf8Paths, TypedPathLoadsAndConverts) {
  HWND field = GetDlgItem(g_app.panelWindow, IDC_PATH);
  SetFocus(field);
  for (wchar_t c : Folder() + L"\\" + kPicture)
    PostMessageW(field, WM_CHAR, c, 1);
  RunLoopUntilIdle();
  ExpectLoadedAndConverted();
}

// Dropped as Explorer drops: a wide file list.
TEST_F(Utf8Paths, DroppedPathLoadsAndConverts) {
  const std::wstring path = Folder() + L"\\" + kPicture;
  const size_t bytes = sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GHND, bytes);
  DROPFILES *files = static_cast<DROPFILES *>(GlobalLock(memory));
  files->pFiles = sizeof(DROPFILES);
  files->fWide = TRUE;
  memcpy(files + 1, path.c_str(), path.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  SendMessageA(g_app.mainWindow, WM_DROPFILES, WPARAM(memory), 0);
  RunLoopUntilIdle();
  ExpectLoadedAndConverted();
}

// velbrix-cli from the command line: the proposed name beside the picture, the same bytes.
TEST_F(Utf8Paths, CliConvertsToTheProposedNameBesideThePicture) {
  std::string cli = VX_CLI_PATH;
  for (char &c : cli)
    if (c == '/')
      c = '\\';
  const std::string picture = Utf8(Folder() + L"\\" + kPicture);
  const std::string command =
      "\"\"" + cli + "\" convert \"" + picture + "\" --key 255,0,255 >nul 2>nul\"";
  EXPECT_EQ(system(command.c_str()), 0);
  EXPECT_EQ(ReadWide(Folder() + L"\\" + kOutput), kConverted);
}

struct FindMain {
  DWORD process;
  HWND window;
};

BOOL CALLBACK FindMainWindow(HWND window, LPARAM param) {
  FindMain *find = reinterpret_cast<FindMain *>(param);
  DWORD process = 0;
  char cls[32] = {};
  GetWindowThreadProcessId(window, &process);
  GetClassNameA(window, cls, sizeof cls);
  if (process != find->process || strcmp(cls, "velbrix") != 0)
    return TRUE;
  find->window = window;
  return FALSE;
}

// velbrix.exe itself started with the picture, the command line in UTF-16 as Explorer passes it:
// its own manifest turns it into the UTF-8 path that loads.
TEST(Utf8StartUp, ProgramStartedWithThePictureShowsItsName) {
  std::wstring program;
  for (char c : std::string(VX_PROGRAM))
    program += wchar_t(c == '/' ? '\\' : c);
  std::wstring line = L"\"" + program + L"\" \"" + Folder() + L"\\" + kPicture + L"\"";
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  PROCESS_INFORMATION child = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &start, &child));
  FindMain find = {child.dwProcessId, nullptr};
  std::wstring title, info;
  for (int i = 0; i < 400 && title != kTitle; ++i) {
    Sleep(50);
    EnumWindows(FindMainWindow, LPARAM(&find));
    wchar_t text[256] = {};
    if (find.window && GetWindowTextW(find.window, text, 256))
      title = text;
  }
  EXPECT_EQ(title, kTitle);
  HWND panel = find.window ? FindWindowExA(find.window, nullptr, "#32770", nullptr) : nullptr;
  wchar_t text[64] = {};
  GetDlgItemTextW(panel, IDC_INFO, text, 64);
  EXPECT_STREQ(text, L"3x2, 24bpp");
  if (find.window)
    PostMessageA(find.window, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
}

} // namespace
