// Windows side of the sample module: the demonstration's message box and the module's load and
// unload notification.
#include <windows.h>

#include "raw16.h"

void ShowNopNote(void *owner, const char *text, const char *caption) {
  MessageBoxA(static_cast<HWND>(owner), text, caption, MB_OK);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
