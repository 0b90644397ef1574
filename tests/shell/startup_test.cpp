// Start-up and shutdown of velbrix.exe: the main window, its layout, the start-up load, the
// program directory, failures of the platform, closing and the exit code.
#include <cstring>

#include "image_loader.h"
#include "shell_fixture.h"

namespace {

using StartupTest = ShellTest;

TEST_F(StartupTest, MainWindowClassStyleAndTitle) {
  Start();
  WNDCLASSA wc = {};
  ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "velbrix", &wc));
  EXPECT_EQ(wc.style, UINT(CS_DBLCLKS));
  EXPECT_EQ(wc.lpfnWndProc, MainWndProc);
  EXPECT_EQ(wc.cbClsExtra, 0);
  EXPECT_EQ(wc.cbWndExtra, 0);
  EXPECT_NE(wc.hIcon, nullptr);
  EXPECT_EQ(wc.hCursor, nullptr);
  EXPECT_EQ(wc.hbrBackground, nullptr);
  EXPECT_EQ(wc.lpszMenuName, nullptr);

  HWND main = g_app.mainWindow;
  EXPECT_EQ(GetWindowLongA(main, GWL_STYLE) & ~(WS_VISIBLE | WS_CLIPCHILDREN), LONG(0x04CA0000));
  // No extended style asked for; the window layer adds the edge of a captioned window.
  EXPECT_EQ(GetWindowLongA(main, GWL_EXSTYLE) & ~(WS_EX_ACCEPTFILES | WS_EX_WINDOWEDGE), 0);
  EXPECT_TRUE(GetWindowLongA(main, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  EXPECT_EQ(GetParent(main), nullptr);
  EXPECT_EQ(GetMenu(main), nullptr);
  EXPECT_EQ(WindowText(main), "velbrix");
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_EQ(GetParent(g_app.panelWindow), main);
}

// The layout formula: the panel's far edges measured with the main window at the origin, two
// thin borders added, the strip's 128 rows above the panel, centred by halving.
TEST_F(StartupTest, LayoutPutsTheStripAboveThePanelAndCentres) {
  Start();
  RECT main, panel, client;
  GetWindowRect(g_app.mainWindow, &main);
  GetWindowRect(g_app.panelWindow, &panel);
  GetClientRect(g_app.mainWindow, &client);
  POINT origin = {0, 0};
  ClientToScreen(g_app.mainWindow, &origin);
  int panelWidth = panel.right - panel.left, panelHeight = panel.bottom - panel.top;

  EXPECT_EQ(panel.left - origin.x, 0);
  EXPECT_EQ(panel.top - origin.y, 128);
  int frameLeft = origin.x - main.left, frameTop = origin.y - main.top;
  int width = frameLeft + panelWidth + 2 * GetSystemMetrics(SM_CXBORDER);
  int height = frameTop + panelHeight + 2 * GetSystemMetrics(SM_CYBORDER) + 128;
  EXPECT_EQ(main.right - main.left, width);
  EXPECT_EQ(main.bottom - main.top, height);
  EXPECT_EQ(main.left, (GetSystemMetrics(SM_CXSCREEN) - width) >> 1);
  EXPECT_EQ(main.top, (GetSystemMetrics(SM_CYSCREEN) - height) >> 1);
  EXPECT_EQ(g_app.hoverLimitX, panelWidth - 1);
  // As wide as the panel up to the frame metrics' difference; the panel fills it below.
  EXPECT_NEAR(client.right, panelWidth, 2);
  EXPECT_NEAR(client.bottom, 128 + panelHeight, 2);

  RECT units = {0, 0, 233, 83};
  MapDialogRect(g_app.panelWindow, &units);
  EXPECT_EQ(panelWidth, units.right);
  EXPECT_EQ(panelHeight, units.bottom);
}

TEST_F(StartupTest, ArgumentIsLoadedBeforeTheWindowIsShown) {
  std::string path = ScratchPath("start24.bmp");
  WriteBmp24(path, {8, 4, [](int, int) { return RGB(1, 2, 3); }});
  static int decodes;
  static bool visibleAtDecode;
  static RECT placeAtDecode;
  decodes = 0;
  visibleAtDecode = true;
  g_decodeImage = [](const char *p, int kind, ImageBuffer *image, DisplayHeader *header) {
    decodes++;
    visibleAtDecode = IsWindowVisible(g_app.mainWindow);
    GetWindowRect(g_app.mainWindow, &placeAtDecode);
    return DecodeImageFile(p, kind, image, header);
  };
  Start(path.c_str());
  EXPECT_EQ(decodes, 2); // once through the field's change notification, once more after it
  EXPECT_FALSE(visibleAtDecode);
  EXPECT_EQ(placeAtDecode.left, 0);
  EXPECT_EQ(placeAtDecode.top, 0);
  EXPECT_EQ(WindowText(g_app.mainWindow), "velbrix - start24.bmp");
  EXPECT_EQ(ControlText(IDC_PATH), path);
  EXPECT_EQ(ControlText(IDC_INFO), "8x4, 24bpp");
  EXPECT_TRUE(IsWindowVisible(g_app.mainWindow));
}

TEST_F(StartupTest, WithoutArgumentNothingIsLoaded) {
  static int decodes;
  decodes = 0;
  g_decodeImage = [](const char *, int, ImageBuffer *, DisplayHeader *) {
    return ++decodes, false;
  };
  Start("");
  EXPECT_EQ(decodes, 0);
  EXPECT_EQ(g_app.currentImage, nullptr);
  EXPECT_EQ(ControlText(IDC_PATH), "");
  EXPECT_EQ(ControlText(IDC_INFO), "n/a");
}

// Explorer quotes a path with blanks; the one enclosing pair is dropped, nothing else.
TEST_F(StartupTest, QuotedArgumentLosesItsQuotes) {
  std::string path = ScratchPath("with blank.bmp");
  WriteBmp24(path, {3, 3, [](int, int) { return RGB(9, 9, 9); }});
  std::string quoted = "\"" + path + "\"";
  Start(quoted.c_str());
  EXPECT_EQ(ControlText(IDC_PATH), path);
  EXPECT_EQ(WindowText(g_app.mainWindow), "velbrix - with blank.bmp");
  EXPECT_NE(g_app.displayBitmap, nullptr);
}

// Several files with blanks dropped on the program's icon: each quoted, the first one loads.
TEST_F(StartupTest, SeveralQuotedArgumentsLoadTheFirst) {
  std::string first = ScratchPath("first blank.bmp"), second = ScratchPath("second blank.bmp");
  WriteBmp24(first, {5, 2, [](int, int) { return RGB(1, 1, 1); }});
  WriteBmp24(second, {7, 3, [](int, int) { return RGB(2, 2, 2); }});
  std::string args = "\"" + first + "\" \"" + second + "\"";
  Start(args.c_str());
  EXPECT_EQ(ControlText(IDC_PATH), first);
  EXPECT_EQ(WindowText(g_app.mainWindow), "velbrix - first blank.bmp");
  EXPECT_EQ(ControlText(IDC_INFO), "5x2, 24bpp");
  EXPECT_NE(g_app.displayBitmap, nullptr);
}

TEST_F(StartupTest, ArgumentOtherwiseUnchanged) {
  const char *cases[] = {"\"", "\"a.bmp", "a.bmp\"", " \"a.bmp\"", "\"a.bmp\"\"b.bmp\""};
  for (const char *arg : cases) {
    Start(arg);
    EXPECT_STREQ(g_app.inputPath, arg);
    EXPECT_EQ(ControlText(IDC_INFO), "n/a") << arg;
    Close();
  }
}

TEST_F(StartupTest, LongArgumentIsCutTo1024Characters) {
  std::string arg(1500, 'x');
  ASSERT_EQ(StartVelbrix(GetModuleHandleA(nullptr), arg.c_str()), 0);
  started_ = true;
  // The field read it back as 1023 characters; the argument itself was cut at 1024.
  EXPECT_EQ(ControlText(IDC_PATH), std::string(1024, 'x'));
  EXPECT_EQ(std::strlen(g_app.inputPath), 1023u);
}

TEST_F(StartupTest, ProgramDirectoryIsTheModulesOwn) {
  Start();
  char module[MAX_PATH];
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  std::string expected(module);
  expected.erase(expected.rfind('\\') + 1);
  ASSERT_NE(g_app.programDir, nullptr);
  EXPECT_EQ(std::string(g_app.programDir), expected);
}

TEST_F(StartupTest, FocusOnTheMainWindowGoesToThePanel) {
  Start();
  SetFocus(g_app.mainWindow);
  HWND focus = GetFocus();
  EXPECT_TRUE(focus == g_app.panelWindow || IsChild(g_app.panelWindow, focus));
}

TEST_F(StartupTest, ShutdownReleasesEverything) {
  HANDLE self = GetCurrentProcess();
  DWORD gdiBefore = GetGuiResources(self, GR_GDIOBJECTS);
  DWORD userBefore = GetGuiResources(self, GR_USEROBJECTS);
  std::string path = ScratchPath("free24.bmp");
  WriteBmp24(path, {300, 200, [](int x, int y) { return RGB(x, y, 7); }});
  Start(path.c_str());
  HWND main = g_app.mainWindow, panel = g_app.panelWindow;
  HBITMAP bitmap = g_app.displayBitmap;
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(GetObjectType(bitmap), DWORD(OBJ_BITMAP));
  for (int i = 0; i < 20; ++i)
    Repaint();
  Mouse(WM_MOUSEMOVE, 5, 5);
  EXPECT_EQ(Close(), 0);

  EXPECT_FALSE(IsWindow(main));
  EXPECT_FALSE(IsWindow(panel));
  EXPECT_EQ(GetObjectType(bitmap), 0u); // the display bitmap was deleted
  EXPECT_EQ(g_app.currentImage, nullptr);
  EXPECT_EQ(g_app.displayBitmap, nullptr);
  EXPECT_EQ(g_app.registry.entries, nullptr);
  EXPECT_EQ(g_app.registry.count, 0u);
  EXPECT_EQ(g_app.inputPath, nullptr);
  EXPECT_EQ(g_app.outputPath, nullptr);
  EXPECT_EQ(g_app.textBuffer, nullptr);
  EXPECT_EQ(g_app.programDir, nullptr);
  WNDCLASSA wc;
  EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "velbrix", &wc));
  EXPECT_EQ(GetGuiResources(self, GR_GDIOBJECTS), gdiBefore);
  EXPECT_EQ(GetGuiResources(self, GR_USEROBJECTS), userBefore);
}

TEST_F(StartupTest, RunVelbrixEndsWithZeroOnClose) {
  // The close request waits in the queue until the program's own loop runs.
  SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    PostMessageA(g_app.mainWindow, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(RunVelbrix(GetModuleHandleA(nullptr), ""), 0);
  EXPECT_EQ(g_app.inputPath, nullptr);
}

// Each start-up failure shows the system's text for the last error, caption "velbrix", and
// the program ends with -1.
TEST_F(StartupTest, ClassRegistrationFailureShowsTheSystemText) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "velbrix";
  ASSERT_TRUE(RegisterClassA(&wc));
  ModalHook hook([](const ModalSeen &box) { PostMessageA(box.window, WM_COMMAND, IDOK, 0); });
  int result = StartVelbrix(GetModuleHandleA(nullptr), "");
  UnregisterClassA("velbrix", GetModuleHandleA(nullptr));
  EXPECT_EQ(result, -1);
  ASSERT_EQ(hook.seen.size(), 1u);
  EXPECT_EQ(hook.seen[0].caption, "velbrix");
  EXPECT_EQ(hook.seen[0].owner, nullptr);
  char expected[512] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_CLASS_ALREADY_EXISTS, 0, expected,
                 sizeof expected, nullptr);
  auto trimmed = [](std::string t) {
    while (!t.empty() && std::strchr("\r\n ", t.back()))
      t.pop_back();
    return t;
  };
  EXPECT_EQ(trimmed(hook.seen[0].text), trimmed(expected));
  EXPECT_FALSE(hook.seen[0].text.empty());
}

// A module without template 102: the panel cannot be made, the half-made window is destroyed,
// start-up reports once more and nothing stays allocated.
TEST_F(StartupTest, PanelFailureEndsStartUpWithMinusOne) {
  HINSTANCE noTemplate = GetModuleHandleA("kernel32.dll");
  ModalHook hook([](const ModalSeen &box) { PostMessageA(box.window, WM_COMMAND, IDOK, 0); });
  int result = StartVelbrix(noTemplate, "");
  UnregisterClassA("velbrix", noTemplate);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  EXPECT_EQ(result, -1);
  ASSERT_EQ(hook.seen.size(), 2u);
  EXPECT_EQ(hook.seen[0].caption, "velbrix");
  EXPECT_NE(hook.seen[0].owner, nullptr); // the main window, still being created
  EXPECT_EQ(hook.seen[1].owner, nullptr);
  EXPECT_EQ(g_app.inputPath, nullptr);
  EXPECT_EQ(g_app.textBuffer, nullptr);
}

// velbrix.exe as a child process: each way of closing ends it with exit code 0.
struct Child {
  PROCESS_INFORMATION pi = {};
  HWND main = nullptr, panel = nullptr;
};

BOOL CALLBACK FindMain(HWND window, LPARAM param) {
  auto *child = reinterpret_cast<Child *>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char cls[32] = "";
  GetClassNameA(window, cls, sizeof cls);
  if (pid == child->pi.dwProcessId && std::strcmp(cls, "velbrix") == 0 && IsWindowVisible(window)) {
    child->main = window;
    return FALSE;
  }
  return TRUE;
}

Child StartChild() {
  Child child;
  std::string command = std::string("\"") + VX_PROGRAM + "\"";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  EXPECT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &child.pi));
  for (int i = 0; i < 200 && !child.main; ++i) {
    Sleep(50);
    EnumWindows(FindMain, reinterpret_cast<LPARAM>(&child));
  }
  if (child.main)
    child.panel = FindWindowExA(child.main, nullptr, "#32770", nullptr);
  return child;
}

DWORD WaitForExit(Child &child) {
  DWORD code = 12345;
  if (WaitForSingleObject(child.pi.hProcess, 10000) != WAIT_OBJECT_0)
    TerminateProcess(child.pi.hProcess, 99);
  GetExitCodeProcess(child.pi.hProcess, &code);
  CloseHandle(child.pi.hProcess);
  CloseHandle(child.pi.hThread);
  return code;
}

TEST(ExitCode, CloseMessageEndsTheProgramWithZero) {
  Child child = StartChild();
  ASSERT_NE(child.main, nullptr);
  PostMessageA(child.main, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForExit(child), 0u);
}

TEST(ExitCode, CloseButtonEndsTheProgramWithZero) {
  Child child = StartChild();
  ASSERT_NE(child.panel, nullptr);
  PostMessageA(child.panel, WM_COMMAND, MAKEWPARAM(IDC_CLOSE, BN_CLICKED),
               LPARAM(GetDlgItem(child.panel, IDC_CLOSE)));
  EXPECT_EQ(WaitForExit(child), 0u);
}

TEST(ExitCode, EscapeEndsTheProgramWithZero) {
  Child child = StartChild();
  ASSERT_NE(child.panel, nullptr);
  // The loop offers the key to the panel's navigation, which turns Esc into command 2.
  HWND field = GetDlgItem(child.panel, IDC_PATH);
  PostMessageA(field, WM_KEYDOWN, VK_ESCAPE, 1);
  PostMessageA(field, WM_KEYUP, VK_ESCAPE, 0xC0000001);
  EXPECT_EQ(WaitForExit(child), 0u);
}

} // namespace
