// Window-side plug-in operations of the program (Win32 only): discovery into the panel's list,
// release at exit, and the convert command.
#pragma once
#include <windows.h>

#include <commdlg.h>

#include "conversion.h"
#include "velbrix_plugin.h"

void DiscoverPlugins();
void ReleasePlugins();
void RunConversion();

// The registry index of the plug-in list's selected item, or -1 when no kept entry is selected.
int SelectedEntryIndex();
// The key colour fields that a picture of that depth uses, as the convert command reads them.
KeyColourFields ReadKeyFields(uint32_t bitsPerPixel);

// Every entry's options at their defaults, after discovery.
void KeepDefaultOptions();
// The options dialog of the chosen converter; true when it was confirmed (its values kept).
bool EditChosenOptions();

// Fills outputPath with the name proposed for fileSpec and shows the save dialog on it; non-zero
// when the user confirmed a path (then in outputPath), zero on cancel, failure or a name too long.
int AskOutputPath(const SaveFileSpec *fileSpec);

// The save dialog the convert command shows: GetSaveFileNameA, replaced only by tests that drive
// the command without a person at the dialog.
typedef BOOL(WINAPI *SaveDialogFn)(LPOPENFILENAMEA dialog);
extern SaveDialogFn g_saveDialog;
