// The strip's result view: the chosen converter's preview of the current picture, recomputed
// when the picture, the key, the converter or its options change, painted in place of the picture
// with the pattern behind its transparent pixels, and its text in the information line.
#include <cstdio>
#include <cstring>

#include "../pluginhost/plugin_gui.h"
#include "resource.h"
#include "shell.h"

static HWND Control(int id) {
  return GetDlgItem(g_app.panelWindow, id);
}

// The chosen converter's extension, or null when it has none (or nothing is chosen).
static const PluginExtension *ChosenExtension(int *index) {
  *index = SelectedEntryIndex();
  return *index < 0 ? nullptr : EntryExtension(g_app.registry, uint32_t(*index));
}

void UpdateConverterControls() {
  int index;
  const PluginExtension *extension = ChosenExtension(&index);
  EnableWindow(Control(IDC_OPTIONS), extension && extension->optionCount != 0);
  const bool preview = extension && extension->preview;
  if (!preview)
    CheckDlgButton(g_app.panelWindow, IDC_RESULT, BST_UNCHECKED);
  EnableWindow(Control(IDC_RESULT), preview);
  PreviewInputsChanged();
}

bool ResultViewOn() {
  return g_app.currentImage && g_app.loadSucceeded && IsWindowEnabled(Control(IDC_RESULT)) &&
         IsDlgButtonChecked(g_app.panelWindow, IDC_RESULT) == BST_CHECKED;
}

void DiscardPreview() {
  ResultView &view = g_app.result;
  if (view.section)
    DeleteObject(view.section);
  view.section = nullptr;
  view.argb = nullptr;
  view.width = view.height = 0;
  view.computed = view.rendered = false;
  view.text.clear();
}

// One recompute for any number of changes before it runs: a pick changes three fields at once.
// With the view off, a preview that was shown gives way to the picture and its size text.
void PreviewInputsChanged() {
  ResultView &view = g_app.result;
  if (!ResultViewOn()) {
    if (!view.computed)
      return;
    view.computed = view.rendered = false;
    if (!g_app.hovering)
      ShowSizeText();
    InvalidatePreview();
    return;
  }
  if (view.pending)
    return;
  view.pending = true;
  PostMessageA(g_app.mainWindow, kRecomputePreviewMessage, 0, 0);
}

// A section of the picture's size; the one already made is kept when the size has not changed.
static bool MakeSection(uint32_t width, uint32_t height) {
  ResultView &view = g_app.result;
  if (view.section && view.width == width && view.height == height)
    return true;
  DiscardPreview();
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = LONG(width);
  info.bmiHeader.biHeight = LONG(height); // bottom-up, as the module writes the rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  view.section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!view.section)
    return false;
  view.argb = static_cast<uint32_t *>(bits);
  view.width = width;
  view.height = height;
  return true;
}

// Blending takes colours already multiplied by their alpha; opaque pixels, the usual case, stay.
static void PremultiplyAlpha(uint32_t *pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = pixels[i], a = p >> 24;
    if (a == 255)
      continue;
    const uint32_t r = ((p >> 16) & 255) * a / 255, g = ((p >> 8) & 255) * a / 255,
                   b = (p & 255) * a / 255;
    pixels[i] = (a << 24) | (r << 16) | (g << 8) | b;
  }
}

void RecomputePreview() {
  ResultView &view = g_app.result;
  view.pending = false;
  int index;
  const PluginExtension *extension = ChosenExtension(&index);
  if (!ResultViewOn() || !extension || !extension->preview)
    return;
  ImageBuffer &image = *g_app.currentImage;
  const bool made = MakeSection(image.width, image.height);
  view.computed = true;
  view.rendered = false;
  if (!made) {
    view.text.clear(); // no memory for the view: the picture stays, with the size text
  } else {
    GdiFlush(); // nothing of GDI's may still be reading the section
    const char *text = PreviewEntry(*extension, g_app.optionValues[index], image,
                                    ReadKeyFields(image.bitsPerPixel), view.argb);
    view.text = text ? text : "";
    view.rendered = !IsFailureText(text);
    if (view.rendered)
      PremultiplyAlpha(view.argb, size_t(image.width) * image.height);
  }
  if (!g_app.hovering)
    ShowSizeText();
  InvalidatePreview();
}

bool ResultShown() {
  return ResultViewOn() && g_app.result.rendered;
}

const char *RefusalText() {
  const ResultView &view = g_app.result;
  return ResultViewOn() && view.computed && !view.rendered && !view.text.empty() ? view.text.c_str()
                                                                                 : nullptr;
}

void BlendResult(HDC dc, int width, int height) {
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, g_app.result.section);
  const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, 0, 0, width, height, memory, g_app.scrollX, g_app.scrollY, width, height, blend);
  SelectObject(memory, old);
  DeleteDC(memory);
}

// The text without its surrounding blanks, on one line: the information line has room for one.
static void InfoLineText(const std::string &text, char *out, size_t capacity) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::strchr(" \t\r\n", text[begin]))
    ++begin;
  while (end > begin && std::strchr(" \t\r\n", text[end - 1]))
    --end;
  size_t n = 0;
  for (size_t i = begin; i < end && n + 1 < capacity; ++i)
    out[n++] = text[i] == '\r' || text[i] == '\n' || text[i] == '\t' ? ' ' : text[i];
  out[n] = 0;
}

bool ShowPreviewInfo() {
  const ResultView &view = g_app.result;
  if (!ResultViewOn() || !view.computed || view.text.empty())
    return false;
  InfoLineText(view.text, g_app.textBuffer, kTextBufferBytes);
  // One line with "..." where the text is longer than the line, not the first words of a wrap.
  HWND info = Control(IDC_INFO);
  SetWindowLongA(info, GWL_STYLE, GetWindowLongA(info, GWL_STYLE) | SS_ENDELLIPSIS);
  SetWindowTextA(info, g_app.textBuffer);
  return true;
}
