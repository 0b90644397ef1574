// Window-side plug-in operations of the program (Win32 only): discovery into the panel's list,
// release at exit, and the convert command.
#pragma once
#include <windows.h>

#include <commdlg.h>

#include "velbrix_plugin.h"

void DiscoverPlugins();
void ReleasePlugins();
void RunConversion();

// Fills outputPath with the name proposed for fileSpec and shows the save dialog on it; non-zero when
// the user confirmed a path (then in outputPath), zero on cancel, failure or a name too long.
int AskOutputPath(const SaveFileSpec *fileSpec);

// The save dialog the convert command shows: GetSaveFileNameA, replaced only by tests that drive
// the command without a person at the dialog.
typedef BOOL(WINAPI *SaveDialogFn)(LPOPENFILENAMEA dialog);
extern SaveDialogFn g_saveDialog;
