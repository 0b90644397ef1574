// AppState: the one program-wide state record of velbrix.exe, and the shell operations that the
// other window-side code calls.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "../loading/display_header.h"
#include "../loading/image_buffer.h"
#include "../pluginhost/plugin_extension.h"
#include "../pluginhost/plugin_registry.h"

// The chosen converter's preview of the current picture, shown in the strip in place of it.
struct ResultView {
  HBITMAP section; // bottom-up 32-bit DIB of the picture's size, alpha premultiplied for blending
  uint32_t *argb;  // the section's pixels, written by the module's preview
  uint32_t width, height;
  bool pending;     // a recompute is posted and not yet run
  bool computed;    // the preview ran for the present picture, key, converter and options
  bool rendered;    // ... and drew pixels: it did not refuse
  std::string text; // its text, copied: the module's own lives only until its next call
};

struct AppState {
  HINSTANCE instance;
  HWND mainWindow;
  HWND panelWindow;
  char *programDir; // ends in a backslash or colon, or is empty
  char *inputPath;  // 1040 bytes, GlobalAlloc(GMEM_ZEROINIT)
  char *outputPath; // 1040 bytes
  char *textBuffer; // 1024 bytes
  ImageBuffer *currentImage;
  HBITMAP displayBitmap;
  DisplayHeader displayHeader; // same layout as BITMAPINFO with 256 colours
  int32_t loadSucceeded;
  const char *resultText; // owned by a plug-in module; never freed here
  int32_t scrollX, scrollY;
  int32_t pointerImageX, pointerImageY;
  int32_t hoverLimitX;
  int32_t dragging;
  int16_t dragLastX, dragLastY;
  int32_t hovering;
  PluginRegistry registry;
  // Per registry entry, defaults from discovery on; kept while the program runs, never saved.
  std::vector<OptionValues> optionValues;
  ResultView result;
};

extern AppState g_app;

const size_t kPathBufferBytes = 1040;
const size_t kTextBufferBytes = 1024;
// Paths taken from the path field, the open dialog or a drop: 1023 characters and a terminator.
const int kPathChars = 1024;

// The load operation: reads the path field and makes its file the current picture; 1 when it
// loaded, 0 when it failed.
int LoadImageFile();
// Marks the preview strip for repainting.
void InvalidatePreview();
// Error box with the system's text for the last error; gives -1.
int ShowSystemError();
