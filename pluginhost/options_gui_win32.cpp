// The options dialog of a converter with the extension, built in memory from the module's
// declarations: a drop-down list per choice, a field per integer, a field with a browse button per
// file. OK keeps the values once every one passes its check; Cancel keeps the old ones.
#include "../shell/shell.h"

#include <string.h>

#include <string>
#include <vector>

#include "plugin_gui.h"

namespace {

const int kHelpLine = 900, kFirstControl = 1000, kFirstBrowse = 1100, kFirstLabel = 1200;
// Dialog units: rows of label and control, columns of at most kRowsPerColumn rows.
const int kMargin = 7, kLabelWidth = 64, kGap = 4, kRowPitch = 16, kFieldHeight = 12;
const int kChoiceWidth = 112, kIntegerWidth = 50, kFileWidth = 110, kBrowseWidth = 16;
const int kColumnWidth = kLabelWidth + kGap + kFileWidth + 2 + kBrowseWidth, kColumnGap = 10;
// 22 rows make three columns of the most options an entry may declare, which fit a 1280 x 1024
// screen with the dialog's font.
const int kRowsPerColumn = 22, kHelpHeight = 26, kButtonWidth = 50, kButtonHeight = 14;
const WORD kButtonClass = 0x80, kEditClass = 0x81, kStaticClass = 0x82, kComboClass = 0x85;

// A dialog template in memory: the header, then items, each aligned to 4 bytes.
class TemplateWriter {
public:
  void Header(DWORD style, int items, int width, int height) {
    Dword(style);
    Dword(0);
    words_.push_back(WORD(items));
    Box(0, 0, width, height);
    words_.push_back(0); // no menu
    words_.push_back(0); // the dialog class
    words_.push_back(0); // the caption comes at initialisation
    words_.push_back(8);
    Text("MS Sans Serif");
  }
  void Item(WORD cls, int id, DWORD style, int x, int y, int width, int height,
            const char *text = "") {
    if (words_.size() % 2)
      words_.push_back(0);
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Box(x, y, width, height);
    words_.push_back(WORD(id));
    words_.push_back(0xFFFF);
    words_.push_back(cls);
    Text(text);
    words_.push_back(0); // no creation data
  }
  const DLGTEMPLATE *Template() const {
    return reinterpret_cast<const DLGTEMPLATE *>(words_.data());
  }

private:
  void Dword(DWORD value) {
    words_.push_back(LOWORD(value));
    words_.push_back(HIWORD(value));
  }
  void Box(int x, int y, int width, int height) {
    for (int v : {x, y, width, height})
      words_.push_back(WORD(short(v)));
  }
  void Text(const char *ascii) { // the template's own texts are plain ASCII
    while (*ascii)
      words_.push_back(WORD(uint8_t(*ascii++)));
    words_.push_back(0);
  }
  std::vector<WORD> words_; // WORDs keep the template 2-byte aligned; items align to 4
};

// What one open dialog edits.
struct OptionsDialog {
  const PluginExtension *extension;
  OptionValues *values;
  const char *description;
};

const PluginOption &OptionAt(const OptionsDialog &d, int i) {
  return *d.extension->options[i];
}

int ColumnLeft(int column) {
  return kMargin + column * (kColumnWidth + kColumnGap);
}

void AddOptionRow(TemplateWriter &t, const PluginOption &option, int i) {
  const int x = ColumnLeft(i / kRowsPerColumn) + kLabelWidth + kGap;
  const int y = kMargin + (i % kRowsPerColumn) * kRowPitch;
  t.Item(kStaticClass, kFirstLabel + i, SS_LEFT | SS_NOPREFIX, x - kLabelWidth - kGap, y + 2,
         kLabelWidth, 8);
  const DWORD field = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
  if (option.kind == VX_OPTION_CHOICE) {
    t.Item(kComboClass, kFirstControl + i, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, x, y,
           kChoiceWidth, 120);
  } else if (option.kind == VX_OPTION_INTEGER) {
    t.Item(kEditClass, kFirstControl + i, field, x, y, kIntegerWidth, kFieldHeight);
  } else {
    t.Item(kEditClass, kFirstControl + i, field, x, y, kFileWidth, kFieldHeight);
    t.Item(kButtonClass, kFirstBrowse + i, BS_PUSHBUTTON | WS_TABSTOP, x + kFileWidth + 2, y,
           kBrowseWidth, kFieldHeight, "...");
  }
}

// Rows in columns, the help line of the focused option under them, OK and Cancel at the bottom.
void BuildTemplate(TemplateWriter &t, const PluginExtension &extension) {
  const int count = int(extension.optionCount);
  int files = 0;
  for (int i = 0; i < count; ++i)
    files += extension.options[i]->kind == VX_OPTION_FILE;
  const int columns = (count + kRowsPerColumn - 1) / kRowsPerColumn;
  const int rows = count < kRowsPerColumn ? count : kRowsPerColumn;
  const int width = ColumnLeft(columns) - kColumnGap + kMargin;
  const int helpTop = kMargin + rows * kRowPitch + 2;
  const int buttonTop = helpTop + kHelpHeight + 6;
  t.Header(DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU,
           2 * count + files + 3, width, buttonTop + kButtonHeight + kMargin);
  for (int i = 0; i < count; ++i)
    AddOptionRow(t, *extension.options[i], i);
  t.Item(kStaticClass, kHelpLine, SS_LEFT | SS_NOPREFIX, kMargin, helpTop, width - 2 * kMargin,
         kHelpHeight);
  const int okLeft = width - kMargin - 2 * kButtonWidth - kGap;
  t.Item(kButtonClass, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, okLeft, buttonTop,
         kButtonWidth, kButtonHeight, "OK");
  t.Item(kButtonClass, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, okLeft + kButtonWidth + kGap,
         buttonTop, kButtonWidth, kButtonHeight, "Cancel");
}

// The words of a choice list, in order.
std::vector<std::string> ChoiceWords(const PluginOption &option) {
  std::vector<std::string> words;
  for (const char *w = option.choices; w && *w; w += strlen(w) + 1)
    words.push_back(w);
  return words;
}

void ShowValue(HWND dialog, const PluginOption &option, int i, const std::string &value) {
  HWND control = GetDlgItem(dialog, kFirstControl + i);
  if (option.kind != VX_OPTION_CHOICE) {
    SendMessageA(control, EM_LIMITTEXT, option.kind == VX_OPTION_FILE ? VX_OPTION_PATH_MAX : 11, 0);
    SetWindowTextA(control, value.c_str());
    return;
  }
  const std::vector<std::string> words = ChoiceWords(option);
  for (size_t w = 0; w < words.size(); ++w) {
    SendMessageA(control, CB_ADDSTRING, 0, LPARAM(words[w].c_str()));
    if (words[w] == value) // exactly: words may differ only in case
      SendMessageA(control, CB_SETCURSEL, w, 0);
  }
}

void InitDialog(HWND dialog, OptionsDialog *d) {
  SetWindowLongPtrA(dialog, DWLP_USER, LONG_PTR(d));
  const std::string caption = std::string("options for ") + d->description;
  SetWindowTextA(dialog, caption.c_str());
  for (int i = 0; i < int(d->extension->optionCount); ++i) {
    const PluginOption &option = OptionAt(*d, i);
    SetDlgItemTextA(dialog, kFirstLabel + i, option.name);
    const std::vector<std::string> &values = d->values->values;
    ShowValue(dialog, option, i, size_t(i) < values.size() ? values[i] : option.defaultValue);
  }
  SetDlgItemTextA(dialog, kHelpLine, OptionAt(*d, 0).help);
}

// The value a control holds, as the options text would carry it.
std::string ReadValue(HWND dialog, const PluginOption &option, int i) {
  HWND control = GetDlgItem(dialog, kFirstControl + i);
  if (option.kind == VX_OPTION_CHOICE) {
    const LRESULT chosen = SendMessageA(control, CB_GETCURSEL, 0, 0);
    const std::vector<std::string> words = ChoiceWords(option);
    return chosen >= 0 && size_t(chosen) < words.size() ? words[chosen] : std::string();
  }
  std::string text(VX_OPTION_PATH_MAX + 2, '\0');
  text.resize(size_t(GetWindowTextA(control, &text[0], int(text.size()))));
  return text;
}

// Every value checked before any is kept: the first refused one is named and gets the focus.
void Accept(HWND dialog, OptionsDialog &d) {
  std::vector<std::string> values;
  for (int i = 0; i < int(d.extension->optionCount); ++i) {
    const PluginOption &option = OptionAt(d, i);
    values.push_back(ReadValue(dialog, option, i));
    std::string why;
    if (!CheckOptionValue(option, values.back().c_str(), &why)) {
      MessageBoxA(dialog, why.c_str(), kProgramName, MB_ICONWARNING | MB_OK);
      HWND control = GetDlgItem(dialog, kFirstControl + i);
      SetFocus(control);
      SendMessageA(control, EM_SETSEL, 0, -1);
      return;
    }
  }
  d.values->values = values;
  EndDialog(dialog, IDOK);
}

void BrowseForOption(HWND dialog, const PluginOption &option, int i) {
  char path[VX_OPTION_PATH_MAX + 1] = "";
  GetDlgItemTextA(dialog, kFirstControl + i, path, sizeof path);
  const std::string title = std::string("choose file for ") + option.name + "...";
  OPENFILENAMEA ofn;
  memset(&ofn, 0, sizeof ofn);
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dialog;
  ofn.lpstrFilter = "all files (*.*)\0*.*\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = path;
  ofn.nMaxFile = sizeof path;
  ofn.lpstrTitle = title.c_str();
  // The file may be one the converter is to write: it need not exist yet.
  ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_LONGNAMES;
  if (g_openFileDialog(&ofn))
    SetDlgItemTextA(dialog, kFirstControl + i, path);
}

void OnCommand(HWND dialog, OptionsDialog &d, int id, int code) {
  const int count = int(d.extension->optionCount);
  if (id == IDOK) {
    Accept(dialog, d);
  } else if (id == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
  } else if (id >= kFirstBrowse && id < kFirstBrowse + count) {
    BrowseForOption(dialog, OptionAt(d, id - kFirstBrowse), id - kFirstBrowse);
  } else if (id >= kFirstControl && id < kFirstControl + count &&
             (code == EN_SETFOCUS || code == CBN_SETFOCUS)) {
    SetDlgItemTextA(dialog, kHelpLine, OptionAt(d, id - kFirstControl).help);
  }
}

INT_PTR CALLBACK OptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    InitDialog(dialog, reinterpret_cast<OptionsDialog *>(lParam));
    return TRUE;
  }
  auto *d = reinterpret_cast<OptionsDialog *>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (message != WM_COMMAND || !d)
    return FALSE;
  OnCommand(dialog, *d, LOWORD(wParam), HIWORD(wParam));
  return TRUE;
}

} // namespace

void KeepDefaultOptions() {
  g_app.optionValues.assign(g_app.registry.count, OptionValues());
  for (uint32_t i = 0; i < g_app.registry.count; ++i)
    if (const PluginExtension *extension = EntryExtension(g_app.registry, i))
      DefaultOptionValues(*extension, &g_app.optionValues[i]);
}

bool EditChosenOptions() {
  const int index = SelectedEntryIndex();
  const PluginExtension *extension =
      index < 0 ? nullptr : EntryExtension(g_app.registry, uint32_t(index));
  if (!extension || extension->optionCount == 0)
    return false;
  TemplateWriter t;
  BuildTemplate(t, *extension);
  OptionsDialog d = {extension, &g_app.optionValues[index],
                     g_app.registry.entries[index].description};
  return DialogBoxIndirectParamA(g_app.instance, t.Template(), g_app.mainWindow, OptionsDlgProc,
                                 LPARAM(&d)) == IDOK;
}
