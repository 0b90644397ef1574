// The preview strip: painting the picture, the pattern and the texts, scrolling by right-drag,
// the pointer's image coordinates and picking the key colour with a left click.
#include <algorithm>
#include <cstdio>

#include "resource.h"
#include "shell.h"

static const COLORREF kPatternColour = RGB(40, 40, 40);

static int ClientWidth() {
  RECT client;
  GetClientRect(g_app.mainWindow, &client);
  return client.right;
}

// Only the strip at the top of the client area is marked, as wide as the client; the panel below
// is its own window and is left alone.
void InvalidatePreview() {
  RECT strip = {0, 0, ClientWidth(), kStripHeight};
  RedrawWindow(g_app.mainWindow, &strip, nullptr, RDW_INVALIDATE);
}

// The upper bound is applied first, so a picture smaller than the view ends at 0: size 300, view
// 640 gives 300 - 640 = -340, then 0. For size 1000, view 640 and offset 500, the offset becomes
// 360.
static void ClampScroll(int32_t &offset, int32_t size, int32_t view) {
  if (offset > size - view)
    offset = size - view;
  if (offset < 0)
    offset = 0;
}

static void Fill(HDC dc, int left, int top, int right, int bottom, HBRUSH brush) {
  RECT r = {left, top, right, bottom};
  FillRect(dc, &r, brush);
}

// The converter's result over the pattern, which shows through its transparent pixels.
static void PaintResult(HDC dc, int width, int height, int clientWidth, HBRUSH pattern) {
  // Only the result's part that lies inside both the picture and the strip is filled and blended.
  // For example, width 800, scrollX 300 and client 640 give min(500, 640) = 500 columns.
  const int shownWidth = std::min(width - g_app.scrollX, clientWidth);
  const int shownHeight = std::min(height - g_app.scrollY, kStripHeight);
  Fill(dc, 0, 0, shownWidth, shownHeight, pattern);
  BlendResult(dc, shownWidth, shownHeight);
}

// One block copy of the visible part (or the result in its place), then the pattern right of and
// below a small picture. The fills stay inside the strip: the panel below is not this window's.
static void PaintPicture(HDC dc, int width, int height, int clientWidth, HBRUSH pattern) {
  if (ResultShown()) {
    PaintResult(dc, width, height, clientWidth, pattern);
  } else {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, g_app.displayBitmap);
    BitBlt(dc, 0, 0, clientWidth, kStripHeight, memory, g_app.scrollX, g_app.scrollY, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  // The scroll was clamped to 0 when the picture is narrower or shorter than the view. So these
  // two fills cover exactly the right band (no taller than the strip) and the band below.
  if (width < clientWidth)
    Fill(dc, width, 0, clientWidth, height < kStripHeight ? height : kStripHeight, pattern);
  if (height < kStripHeight)
    Fill(dc, 0, height, clientWidth, kStripHeight, pattern);
}

void PaintPreview() {
  int clientWidth = ClientWidth();
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(g_app.mainWindow, &ps);
  if (!dc)
    return;
  // The brush is made for each paint and deleted at the end. A refused hatch brush falls back to
  // plain black.
  HBRUSH pattern = CreateHatchBrush(HS_BDIAGONAL, kPatternColour);
  if (!pattern)
    pattern = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  // A hatch brush paints its gaps in the background colour, so the pattern is dark lines on black.
  SetBkColor(dc, RGB(0, 0, 0));
  const ImageBuffer *image = g_app.currentImage;
  int width = image ? int(image->width) : 0;
  int height = image ? int(image->height) : 0;
  // Drags move the offsets without bounds; they are pulled back into range here, before anything
  // is drawn.
  ClampScroll(g_app.scrollX, width, clientWidth);
  ClampScroll(g_app.scrollY, height, kStripHeight);
  if (image) {
    // Without a display bitmap the picture area is black, unless the converter's result is shown
    // in its place.
    if (g_app.displayBitmap || ResultShown())
      PaintPicture(dc, width, height, clientWidth, pattern);
    else
      Fill(dc, 0, 0, clientWidth, kStripHeight, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // A converter's result text wins over the module's refusal text.
    if (g_app.resultText)
      DrawStripText(dc, clientWidth, g_app.resultText);
    else if (const char *refusal = RefusalText())
      DrawStripText(dc, clientWidth, refusal);
  } else {
    Fill(dc, 0, 0, clientWidth, kStripHeight, pattern);
    DrawStripText(dc, clientWidth,
                  g_app.loadSucceeded ? " could not display it " : " no file loaded ");
  }
  DeleteObject(pattern);
  EndPaint(g_app.mainWindow, &ps);
}

static void SetSystemCursor(LPCSTR name) {
  SetCursor(LoadCursorA(nullptr, name));
}

// Gives way to the preview's own info when it has some. Otherwise it needs a current image;
// hovering is only set while one exists.
void ShowSizeText() {
  if (ShowPreviewInfo())
    return;
  const ImageBuffer &image = *g_app.currentImage;
  std::snprintf(g_app.textBuffer, kTextBufferBytes, "%lix%li, %ibpp", long(image.width),
                long(image.height), int(image.bitsPerPixel));
  SetWindowTextA(GetDlgItem(g_app.panelWindow, IDC_INFO), g_app.textBuffer);
}

// Image column and row under a client position; offsets may lie outside their range between
// paints, so the sum wraps rather than overflows.
static void TrackPointer(int x, int y) {
  // For example, a scrollX near the int32 maximum plus x 100 wraps to a negative column, which
  // PointerOnImage then rejects.
  g_app.pointerImageX = int32_t(uint32_t(g_app.scrollX) + uint32_t(x));
  g_app.pointerImageY = int32_t(uint32_t(g_app.scrollY) + uint32_t(y));
}

// Negative coordinates compare as huge unsigned numbers and so count as off the image.
static bool PointerOnImage() {
  const ImageBuffer *image = g_app.currentImage;
  // A column of -3 compares as 4294967293, which is never below the width.
  return image && uint32_t(g_app.pointerImageX) < image->width &&
         uint32_t(g_app.pointerImageY) < image->height;
}

static void DragTo(int x, int y) {
  SetSystemCursor(IDC_SIZEALL);
  // A pointer that moves right by 10 (from 100 to 110) subtracts 10 from scrollX, so the picture
  // follows the pointer.
  g_app.scrollX = int32_t(uint32_t(g_app.scrollX) + uint32_t(g_app.dragLastX - x));
  g_app.scrollY = int32_t(uint32_t(g_app.scrollY) + uint32_t(g_app.dragLastY - y));
  g_app.dragLastX = int16_t(x);
  g_app.dragLastY = int16_t(y);
  InvalidatePreview();
}

void HandleMouseMove(LPARAM lParam) {
  // The casts to short keep the sign, since coordinates left of or above the client area are
  // negative while the mouse is captured.
  int x = short(LOWORD(lParam)), y = short(HIWORD(lParam));
  TrackPointer(x, y);
  if (g_app.dragging) {
    DragTo(x, y);
  } else if (!g_app.currentImage) {
    SetSystemCursor(IDC_ARROW);
  } else if (x >= 0 && y >= 0 && x < g_app.hoverLimitX && y < kStripHeight && PointerOnImage()) {
    SetCapture(g_app.mainWindow);
    SetSystemCursor(IDC_CROSS);
    g_app.hovering = 1;
    std::snprintf(g_app.textBuffer, kTextBufferBytes, "%li/%li", long(g_app.pointerImageX),
                  long(g_app.pointerImageY));
    SetWindowTextA(GetDlgItem(g_app.panelWindow, IDC_INFO), g_app.textBuffer);
  } else {
    ReleaseCapture();
    SetSystemCursor(IDC_ARROW);
    if (g_app.hovering) {
      g_app.hovering = 0;
      ShowSizeText();
    }
  }
}

void HandleLeftButtonDown(LPARAM lParam) {
  if (g_app.resultText) {
    g_app.resultText = nullptr;
    InvalidatePreview();
  }
  SetForegroundWindow(g_app.mainWindow);
  TrackPointer(short(LOWORD(lParam)), short(HIWORD(lParam)));
  PickKeyColour(g_app.pointerImageX, g_app.pointerImageY);
}

void HandleRightButtonDown(LPARAM lParam) {
  int x = short(LOWORD(lParam)), y = short(HIWORD(lParam));
  TrackPointer(x, y);
  // Nothing is invalidated here; the text goes with whatever repaint comes next.
  g_app.resultText = nullptr; // goes away with the next repaint
  if (!PointerOnImage())
    return;
  g_app.dragging = 1;
  g_app.dragLastX = int16_t(x);
  g_app.dragLastY = int16_t(y);
  SetSystemCursor(IDC_SIZEALL);
  SetForegroundWindow(g_app.mainWindow);
  SetCapture(g_app.mainWindow);
}

// Returning true makes the window procedure return 0 without the default handling of the release.
bool HandleRightButtonUp() {
  if (!g_app.dragging)
    return false;
  g_app.dragging = 0;
  SetSystemCursor(IDC_ARROW);
  ReleaseCapture();
  if (g_app.hovering) {
    g_app.hovering = 0;
    ShowSizeText();
  }
  return true;
}

// The range check reads pointerImageX/Y rather than the arguments, so callers pass those same
// values. Each field set here raises EN_CHANGE, which OnCommand turns into PreviewInputsChanged.
void PickKeyColour(int32_t column, int32_t row) {
  if (!PointerOnImage())
    return;
  const ImageBuffer &image = *g_app.currentImage;
  if (image.bitsPerPixel > 8) {
    uint8_t red, green, blue;
    // Row comes before column in the image's accessors.
    image.ColorAt(uint32_t(row), uint32_t(column), &red, &green, &blue);
    SetDlgItemInt(g_app.panelWindow, IDC_RED, red, FALSE);
    SetDlgItemInt(g_app.panelWindow, IDC_GREEN, green, FALSE);
    SetDlgItemInt(g_app.panelWindow, IDC_BLUE, blue, FALSE);
  } else {
    int32_t index = 0;
    image.IndexAt(uint32_t(row), uint32_t(column), &index);
    SetDlgItemInt(g_app.panelWindow, IDC_PALETTE_INDEX, UINT(index), FALSE);
  }
}
