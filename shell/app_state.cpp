// The program-wide state record, its heap texts and the error box for failures of the platform.
#include <cstring>

#include "shell.h"

AppState g_app;

const char kProgramName[] = "velbrix";

int ShowSystemError() {
  DWORD code = GetLastError();
  char *text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0,
                 reinterpret_cast<char *>(&text), 1024, nullptr);
  MessageBoxA(g_app.mainWindow, text ? text : "", kProgramName, MB_ICONERROR | MB_OK);
  LocalFree(text);
  return -1;
}

// The directory comes from the module's own path, not from the command line: a command line
// can name the program with blanks cut off or not at all, and plug-ins would then be loaded
// from some other directory.
bool GetProgramDir() {
  for (DWORD size = MAX_PATH; size <= 32768 * 2; size *= 2) {
    char *path = static_cast<char *>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size));
    if (!path)
      return false;
    DWORD length = GetModuleFileNameA(g_app.instance, path, size);
    if (length < size) {
      path[length] = 0; // an unreadable module path leaves the directory empty
      char *cut = std::strrchr(path, '\\');
      if (!cut)
        cut = std::strrchr(path, ':');
      if (cut)
        cut[1] = 0;
      else
        path[0] = 0;
      g_app.programDir = path;
      return true;
    }
    GlobalFree(path);
  }
  SetLastError(ERROR_FILENAME_EXCED_RANGE);
  return false;
}

static void FreeText(char *&text) {
  if (text)
    GlobalFree(text);
  text = nullptr;
}

void FreeBuffers() {
  FreeText(g_app.textBuffer);
  FreeText(g_app.outputPath);
  FreeText(g_app.inputPath);
  FreeText(g_app.programDir);
}
