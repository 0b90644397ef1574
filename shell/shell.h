// Operations of the window side of velbrix.exe: start-up and shutdown, the main window, the
// control panel and the preview strip. All of them run on the GUI thread over g_app.
#pragma once
#include <windows.h>

#include <commdlg.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app_state.h"

// Window class of the main window; also its title before anything is loaded.
extern const char kProgramName[];
const int kStripHeight = 128;

// Start-up: state reset, class, program directory, buffers, the argument, the main window (which
// creates the panel, loads the argument and shows itself). 0, or -1 after the error box.
int StartVelbrix(HINSTANCE instance, const char *args);
// The message loop; gives the quit message's code.
int RunMessageLoop();
// Unregisters the main window class once the loop has ended.
void EndVelbrix();
// The whole program: StartVelbrix, RunMessageLoop, EndVelbrix. Gives the exit code.
int RunVelbrix(HINSTANCE instance, const char *args);

// Fills programDir with the directory of the program's own module, backslash included.
bool GetProgramDir();
// Frees the heap texts and sets them to none.
void FreeBuffers();

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PanelDlgProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
void InitPanelAndLayout();
void BrowseForImage();
// The title after a load: "velbrix - " and the name part of inputPath, cut to fit the buffer.
void ShowWindowTitle();
LRESULT HandleDroppedFiles(HDROP drop);

// Image side of a load: discards the current picture, then recognises, decodes and makes the
// display bitmap for the file at path. True when the picture was decoded.
void DiscardPicture();
bool LoadPicture(const char *path);

void PaintPreview();
// One line of a text in the strip: its characters and the box its opaque background covers.
struct StripTextLine {
  std::string text;
  RECT box;
};
// The lines of a text in the strip in dc's font: the whole text on one line with its top at 64
// when it fits the width; else broken at blanks (a word too wide for a line between characters)
// onto lines one font height apart, each centred, below the first while the 128 rows hold them,
// then raised to end at the bottom. When even the whole strip cannot hold them all, the last
// line that fits ends in "...".
std::vector<StripTextLine> LayoutStripText(HDC dc, int clientWidth, const char *text);
// Draws those lines in the strip's text colour on the background colour already set.
void DrawStripText(HDC dc, int clientWidth, const char *text);
void HandleMouseMove(LPARAM lParam);
void HandleLeftButtonDown(LPARAM lParam);
void HandleRightButtonDown(LPARAM lParam);
bool HandleRightButtonUp();
void PickKeyColour(int32_t column, int32_t row);
// The information line at rest: the result's text in the result view, else the picture's size.
void ShowSizeText();

// The result view (result_view.cpp). The main window runs the posted recompute.
const UINT kRecomputePreviewMessage = WM_APP + 1;
// Enables the options button and the result switch for the chosen converter.
void UpdateConverterControls();
// The switch is on, enabled, and a picture is loaded.
bool ResultViewOn();
// The picture, the key, the converter, its options or the switch changed: posts one recompute.
void PreviewInputsChanged();
void RecomputePreview();
// Drops the preview's pixels and text (a new picture, shutdown).
void DiscardPreview();
// The strip shows the result's pixels; the text to centre on the picture when the preview refused.
bool ResultShown();
const char *RefusalText();
// Blends the visible part of the result, from the scroll offsets, into dc at the strip's corner.
void BlendResult(HDC dc, int width, int height);
// Puts the result's text into the information line when the view shows one.
bool ShowPreviewInfo();

// Replaceable calls: the open dialog and the decoder. Tests put recorders in their place.
extern BOOL(WINAPI *g_openFileDialog)(LPOPENFILENAMEA);
extern bool (*g_decodeImage)(const char *path, int kind, ImageBuffer *image, DisplayHeader *header);
