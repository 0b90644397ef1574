// The control panel: its dialog procedure, the panel side of the load operation, the open dialog
// and dropped files.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "../pluginhost/plugin_gui.h"
#include "resource.h"
#include "shell.h"

BOOL(WINAPI *g_openFileDialog)(LPOPENFILENAMEA) = GetOpenFileNameA;

// The two sets of key colour controls, in the order they are enabled and shown.
static const int kColourSet[] = {IDC_RED_LABEL, IDC_RED,        IDC_GREEN_LABEL,
                                 IDC_GREEN,     IDC_BLUE_LABEL, IDC_BLUE};
static const int kPaletteSet[] = {IDC_PALETTE_LABEL, IDC_PALETTE_INDEX};

static HWND Control(int id) {
  return GetDlgItem(g_app.panelWindow, id);
}

template <size_t N> static void EnableSet(const int (&ids)[N], BOOL enable) {
  for (int id : ids)
    EnableWindow(Control(id), enable);
}

template <size_t N> static void ShowSet(const int (&ids)[N], int show) {
  for (int id : ids)
    ShowWindow(Control(id), show);
}

// The font the panel gets may be wider than the one its layout was drawn for; the fields' inner
// margins then give way, a pixel at a time, until the widest three digits fit between them.
static int WidestThreeDigits(HWND field) {
  HDC dc = GetDC(field);
  HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageA(field, WM_GETFONT, 0, 0)));
  int widest = 0;
  for (char digit = '0'; digit <= '9'; ++digit) {
    const char digits[] = {digit, digit, digit};
    SIZE size = {0, 0};
    GetTextExtentPoint32A(dc, digits, 3, &size);
    widest = size.cx > widest ? int(size.cx) : widest;
  }
  SelectObject(dc, old);
  ReleaseDC(field, dc);
  return widest;
}

static int TextRoom(HWND field) {
  RECT format = {};
  SendMessageA(field, EM_GETRECT, 0, LPARAM(&format));
  return int(format.right - format.left);
}

static void FitThreeDigits(int id) {
  HWND field = Control(id);
  int widest = WidestThreeDigits(field);
  LRESULT margins = SendMessageA(field, EM_GETMARGINS, 0, 0);
  int left = LOWORD(margins), right = HIWORD(margins);
  while (TextRoom(field) < widest && (left > 0 || right > 0)) {
    if (left >= right)
      --left;
    else
      --right;
    SendMessageA(field, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(left, right));
  }
}

static void OnInitDialog(HWND panel) {
  g_app.panelWindow = panel;
  SetDlgItemTextA(panel, IDC_VERSION, "velbrix " VX_VERSION);
  for (int id : {IDC_RED, IDC_GREEN, IDC_BLUE, IDC_PALETTE_INDEX})
    FitThreeDigits(id);
  DiscoverPlugins();
  if (g_app.registry.count == 0) {
    SendDlgItemMessageA(panel, IDC_PLUGINS, CB_ADDSTRING, 0, LPARAM("no plugins found"));
    EnableWindow(GetDlgItem(panel, IDC_PLUGINS), FALSE);
  }
  SendDlgItemMessageA(panel, IDC_PLUGINS, CB_SETCURSEL, 0, 0);
  KeepDefaultOptions();
  UpdateConverterControls();
}

// The key fields feed the result view; picking sets them too.
static bool IsKeyField(int id) {
  return id == IDC_RED || id == IDC_GREEN || id == IDC_BLUE || id == IDC_PALETTE_INDEX;
}

static void OnCommand(int id, int code) {
  switch (id) {
  case IDC_CONVERT: RunConversion(); break;
  case IDC_CLOSE: PostMessageA(g_app.mainWindow, WM_CLOSE, 0, 0); break;
  case IDC_PATH:
    if (code == EN_CHANGE)
      LoadImageFile();
    break;
  case IDC_BROWSE: BrowseForImage(); break;
  case IDC_PLUGINS:
    if (code == CBN_SELCHANGE)
      UpdateConverterControls();
    break;
  case IDC_OPTIONS:
    if (EditChosenOptions())
      PreviewInputsChanged();
    break;
  case IDC_RESULT: PreviewInputsChanged(); break;
  default:
    if (code == EN_CHANGE && IsKeyField(id))
      PreviewInputsChanged();
  }
}

INT_PTR CALLBACK PanelDlgProc(HWND panel, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
  case WM_INITDIALOG: OnInitDialog(panel); return FALSE;
  case WM_COMMAND: OnCommand(LOWORD(wParam), HIWORD(wParam)); return TRUE;
  }
  return FALSE;
}

// Reads the path field into inputPath with every slash turned into a backslash: the system takes
// either, but the title's name part and the name proposed for the output look for backslashes.
static void ReadPathField() {
  GetDlgItemTextA(g_app.panelWindow, IDC_PATH, g_app.inputPath, kPathChars);
  for (char *c = g_app.inputPath; *c; ++c)
    if (*c == '/')
      *c = '\\';
}

// The title's name part: after the last backslash, else after the last colon, else all.
static const char *NamePart(const char *path) {
  const char *cut = std::strrchr(path, '\\');
  if (!cut)
    cut = std::strrchr(path, ':');
  return cut ? cut + 1 : path;
}

// Formats into the 1024-byte text buffer; an over-long text is cut there.
static void FormatText(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(g_app.textBuffer, kTextBufferBytes, format, args);
  va_end(args);
}

void ShowWindowTitle() {
  FormatText("%s - %s", kProgramName, NamePart(g_app.inputPath));
  SetWindowTextA(g_app.mainWindow, g_app.textBuffer);
}

static void ShowLoadedImage() {
  const ImageBuffer &image = *g_app.currentImage;
  ShowWindowTitle();
  if (g_app.registry.count != 0)
    EnableWindow(Control(IDC_CONVERT), TRUE);
  g_app.hovering = 0;
  FormatText("%lix%li, %ibpp", long(image.width), long(image.height), int(image.bitsPerPixel));
  SetWindowTextA(Control(IDC_INFO), g_app.textBuffer);
  EnableWindow(Control(IDC_INFO), TRUE);
  if (image.bitsPerPixel > 8) {
    ShowSet(kPaletteSet, SW_HIDE);
    EnableSet(kColourSet, TRUE);
    ShowSet(kColourSet, SW_SHOW);
  } else {
    ShowSet(kColourSet, SW_HIDE);
    EnableSet(kPaletteSet, TRUE);
    ShowSet(kPaletteSet, SW_SHOW);
  }
}

static int ShowLoadFailure() {
  EnableWindow(Control(IDC_CONVERT), FALSE);
  g_app.hovering = 0;
  FormatText("%s", "n/a");
  SetWindowTextA(Control(IDC_INFO), g_app.textBuffer);
  EnableWindow(Control(IDC_INFO), FALSE);
  EnableSet(kColourSet, FALSE);
  EnableSet(kPaletteSet, FALSE);
  SetWindowTextA(g_app.mainWindow, kProgramName);
  InvalidatePreview();
  return 0;
}

int LoadImageFile() {
  if (!g_app.inputPath || !g_app.panelWindow)
    return 0; // shutting down: the buffers are gone
  g_app.resultText = nullptr;
  g_app.loadSucceeded = 0;
  g_app.scrollY = 0;
  g_app.scrollX = 0;
  DiscardPicture();
  DiscardPreview();
  ReadPathField();
  if (!LoadPicture(g_app.inputPath))
    return ShowLoadFailure();
  g_app.loadSucceeded = 1;
  ShowLoadedImage();
  PreviewInputsChanged();
  InvalidatePreview();
  return 1;
}

// Puts a chosen or dropped path (already in inputPath) into the field and loads it.
static void LoadChosenPath() {
  SetDlgItemTextA(g_app.panelWindow, IDC_PATH, g_app.inputPath);
  SetFocus(Control(IDC_CONVERT));
  if (!LoadImageFile())
    SendDlgItemMessageA(g_app.panelWindow, IDC_PATH, EM_SETSEL, 0, -1);
}

static const char kFilter[] = "no filter\0*.*\0"
                              "windows or os/2 bitmap (*.bmp)\0*.bmp\0"
                              "compuserv graphics interchange (*.gif)\0*.gif\0"
                              "jpeg file format (*.jpg)\0*.jpg\0"
                              "portable network graphics (*.png)\0*.png\0"
                              "supported file formats\0*.bmp;*.gif;*.jpg;*.png\0";

void BrowseForImage() {
  ReadPathField();
  size_t length = std::strlen(g_app.inputPath);
  if (length && g_app.inputPath[length - 1] == '\\')
    g_app.inputPath[length - 1] = 0; // the dialog takes a trailing backslash for no name at all
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = g_app.mainWindow;
  ofn.hInstance = g_app.instance;
  ofn.lpstrFilter = kFilter;
  ofn.nFilterIndex = 6;
  ofn.lpstrFile = g_app.inputPath;
  ofn.nMaxFile = kPathChars;
  ofn.lpstrTitle = "choose file...";
  ofn.Flags =
      OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_LONGNAMES;
  if (g_openFileDialog(&ofn))
    LoadChosenPath();
  else
    InvalidatePreview();
}

LRESULT HandleDroppedFiles(HDROP drop) {
  if (DragQueryFileA(drop, 0, g_app.inputPath, kPathChars) != 0)
    LoadChosenPath();
  DragFinish(drop);
  SetForegroundWindow(g_app.mainWindow);
  return 0;
}
