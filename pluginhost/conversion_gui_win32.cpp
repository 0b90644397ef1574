// The convert command of the program: the request from the current image and the panel's key
// colour fields, the save dialog shaped by the converter, and the result text in the strip.
#include "../shell/app_state.h"

#include <string.h>

#include "conversion.h"
#include "plugin_gui.h"

SaveDialogFn g_saveDialog = GetSaveFileNameA;

namespace {

const int kConvertButton = 1, kPathField = 1002, kRedField = 1005, kGreenField = 1006,
          kBlueField = 1007, kIndexField = 1013, kPluginList = 1016;
// The save dialog is told of 1024 characters, a little less than the 1040-byte buffer.
const DWORD kDialogPathChars = 1024;
const DWORD kSaveFlags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                         OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN | OFN_LONGNAMES;
static_assert(kSaveFlags == 0x20880E, "save dialog flags");

// The field's number as read, or -1 when it is empty, not a number or too large for 32 bits.
int32_t ReadKeyField(int id) {
  BOOL read = FALSE;
  const UINT value = GetDlgItemInt(g_app.panelWindow, id, &read, FALSE);
  return read ? int32_t(value) : -1;
}

// The entry to run, or -1 when the command has nothing to do.
int EntryToRun() {
  if (!g_app.currentImage || !g_app.loadSucceeded)
    return -1;
  return SelectedEntryIndex();
}

void FocusAfterConversion() {
  if (!g_app.resultText) {
    SetFocus(GetDlgItem(g_app.panelWindow, kConvertButton));
    return;
  }
  HWND path = GetDlgItem(g_app.panelWindow, kPathField);
  SetFocus(path);
  SendMessageA(path, EM_SETSEL, 0, -1);
}

} // namespace

KeyColourFields ReadKeyFields(uint32_t bitsPerPixel) {
  KeyColourFields key = kNoKeyColour;
  if (bitsPerPixel <= 8) {
    key.index = ReadKeyField(kIndexField);
  } else {
    key.red = ReadKeyField(kRedField);
    key.green = ReadKeyField(kGreenField);
    key.blue = ReadKeyField(kBlueField);
  }
  return key;
}

int SelectedEntryIndex() {
  const LRESULT selected = SendDlgItemMessageA(g_app.panelWindow, kPluginList, CB_GETCURSEL, 0, 0);
  if (selected == CB_ERR || selected < 0 || uint32_t(selected) >= g_app.registry.count)
    return -1;
  return int(selected);
}

int AskOutputPath(const SaveFileSpec *fileSpec) {
  // A name that would not fit the buffer is refused rather than shortened.
  if (!ProposeOutputName(g_app.outputPath, kDialogPathChars, fileSpec->defaultExtension))
    return 0;
  OPENFILENAMEA dialog;
  memset(&dialog, 0, sizeof dialog);
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = g_app.mainWindow;
  dialog.hInstance = g_app.instance;
  dialog.lpstrFilter = fileSpec->filter;
  dialog.nFilterIndex = fileSpec->filterIndex;
  dialog.lpstrFile = g_app.outputPath;
  dialog.nMaxFile = kDialogPathChars;
  dialog.lpstrTitle = "convert to...";
  dialog.Flags = kSaveFlags;
  return g_saveDialog(&dialog);
}

// A converter with the extension converts with the options kept for it.
void RunConversion() {
  const int index = EntryToRun();
  if (index < 0)
    return;
  const PluginInfo &entry = g_app.registry.entries[index];
  g_app.resultText = nullptr;
  strcpy(g_app.outputPath, g_app.inputPath);
  if (entry.saveSpec && !AskOutputPath(entry.saveSpec)) {
    InvalidatePreview();
    return;
  }
  ImageBuffer &image = *g_app.currentImage;
  const PluginExtension *extension = EntryExtension(g_app.registry, uint32_t(index));
  g_app.resultText =
      ConvertEntry(entry, extension, extension ? &g_app.optionValues[index] : nullptr, image,
                   ReadKeyFields(image.bitsPerPixel), g_app.outputPath);
  FocusAfterConversion();
  InvalidatePreview();
}
