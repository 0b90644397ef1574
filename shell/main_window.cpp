// Start-up, the main window (creation, layout, focus, closing, shutdown) and the message loop.
#include <cstring>

#include "../pluginhost/plugin_gui.h"
#include "resource.h"
#include "shell.h"
#include "start_argument.h"

const DWORD kMainWindowStyle = WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

static bool RegisterMainClass() {
  WNDCLASSA wc = {};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = MainWndProc;
  wc.hInstance = g_app.instance;
  wc.hIcon = LoadIconA(g_app.instance, MAKEINTRESOURCEA(IDI_VELBRIX));
  wc.lpszClassName = kProgramName; // no cursor, no background: the strip and the panel paint all
  return RegisterClassA(&wc) != 0;
}

static char *AllocText(size_t bytes) {
  return static_cast<char *>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes));
}

static bool AllocBuffers() {
  if (!(g_app.inputPath = AllocText(kPathBufferBytes)))
    return false;
  if (!(g_app.outputPath = AllocText(kPathBufferBytes)))
    return false;
  return (g_app.textBuffer = AllocText(kTextBufferBytes)) != nullptr;
}

// The argument's path goes to inputPath: the argument unchanged but for the quotes the shell adds
// around paths with blanks (one quoted path, or the first of several after a drop of several
// files); at most 1024 characters, terminator at byte 1024.
static void TakeArgument(const char *args) {
  const char *from;
  size_t length = StartArgumentPath(args, &from);
  if (length > 1024)
    length = 1024;
  std::memcpy(g_app.inputPath, from, length);
  g_app.inputPath[length] = 0;
  g_app.inputPath[1024] = 0;
}

int StartVelbrix(HINSTANCE instance, const char *args) {
  g_app = AppState{};
  g_app.instance = instance;
  if (!RegisterMainClass() || !GetProgramDir())
    return ShowSystemError();
  if (!AllocBuffers()) {
    int result = ShowSystemError();
    FreeBuffers();
    return result;
  }
  TakeArgument(args);
  HWND window = CreateWindowExA(0, kProgramName, kProgramName, kMainWindowStyle, 0, 0, 0, 0,
                                nullptr, nullptr, instance, nullptr);
  if (!window) {
    int result = ShowSystemError();
    FreeBuffers(); // not every window layer runs the destruction of a window whose creation failed
    return result;
  }
  return 0;
}

// Messages are taken and dispatched in their wide form: typed letters reach the path field as
// UTF-16, where the narrow form of WM_CHAR holds at most two bytes, too few for most letters
// outside Europe in UTF-8. Narrow windows still receive narrow messages.
int RunMessageLoop() {
  MSG msg = {};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(g_app.panelWindow, &msg))
      continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return int(msg.wParam);
}

void EndVelbrix() {
  UnregisterClassA(kProgramName, g_app.instance);
}

int RunVelbrix(HINSTANCE instance, const char *args) {
  int result = StartVelbrix(instance, args);
  if (result == 0)
    result = RunMessageLoop();
  EndVelbrix();
  return result;
}

static LRESULT OnCreate(HWND window) {
  g_app.mainWindow = window; // plug-ins initialised by the panel take it as their owner
  g_app.panelWindow =
      CreateDialogParamA(g_app.instance, MAKEINTRESOURCEA(IDD_PANEL), window, PanelDlgProc, 0);
  if (!g_app.panelWindow)
    return ShowSystemError();
  InitPanelAndLayout();
  DragAcceptFiles(window, TRUE);
  return 0;
}

static void SetButtonIcon(int id, int icon) {
  HICON handle = LoadIconA(g_app.instance, MAKEINTRESOURCEA(icon));
  SendDlgItemMessageA(g_app.panelWindow, id, BM_SETIMAGE, IMAGE_ICON, LPARAM(handle));
}

void InitPanelAndLayout() {
  if (g_app.inputPath[0]) {
    SetDlgItemTextA(g_app.panelWindow, IDC_PATH, g_app.inputPath);
    LoadImageFile();
  }
  SetButtonIcon(IDC_BROWSE, IDI_OPEN);
  SetButtonIcon(IDC_CLOSE, IDI_CANCEL);
  SetButtonIcon(IDC_CONVERT, IDI_OK);
  // The main window still sits at the screen origin, so the panel's far edges measure the
  // left and top frame and the caption too.
  RECT panel;
  GetWindowRect(g_app.panelWindow, &panel);
  g_app.hoverLimitX = panel.right - panel.left - 1;
  int width = panel.right + 2 * GetSystemMetrics(SM_CXBORDER);
  int height = panel.bottom + 2 * GetSystemMetrics(SM_CYBORDER) + kStripHeight;
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) >> 1;
  int y = (GetSystemMetrics(SM_CYSCREEN) - height) >> 1;
  SetWindowPos(g_app.panelWindow, HWND_TOP, 0, kStripHeight, 0, 0, SWP_NOSIZE);
  SetWindowPos(g_app.mainWindow, HWND_TOP, x, y, width, height, SWP_SHOWWINDOW);
}

static void OnDestroy(HWND window) {
  ShowWindow(window, SW_HIDE);
  DiscardPicture();
  DiscardPreview();
  ReleasePlugins();
  FreeBuffers();
  PostQuitMessage(0);
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_CREATE: return OnCreate(window);
  case WM_DESTROY: OnDestroy(window); break;
  case WM_NCDESTROY:
    // The panel has gone with its parent; error boxes from here on have no owner.
    g_app.mainWindow = nullptr;
    g_app.panelWindow = nullptr;
    break;
  case WM_SETFOCUS:
    if (g_app.panelWindow)
      SetFocus(g_app.panelWindow);
    break;
  case WM_CLOSE: DestroyWindow(window); return 0;
  case WM_PAINT: PaintPreview(); return 0;
  case WM_MOUSEMOVE: HandleMouseMove(lParam); break;
  case WM_LBUTTONDOWN: HandleLeftButtonDown(lParam); break;
  case WM_RBUTTONDOWN: HandleRightButtonDown(lParam); break;
  case WM_RBUTTONUP:
    if (HandleRightButtonUp())
      return 0;
    break;
  case WM_DROPFILES: return HandleDroppedFiles(reinterpret_cast<HDROP>(wParam));
  case kRecomputePreviewMessage: RecomputePreview(); return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
