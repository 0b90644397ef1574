// Reads the first bytes of a file for recognition (Win32).
#include <windows.h>

#include "image_loader.h"

ImageKind DetectImageKind(const char *path) {
  if (!path || !*path)
    return ImageKind::Unknown;
  // FILE_SHARE_READ lets other readers keep the file open, and OPEN_EXISTING never creates it.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return ImageKind::Unknown;
  uint8_t bytes[10];
  DWORD n = 0;
  // A failed read counts as zero bytes, so classification sees an empty prefix.
  if (!ReadFile(file, bytes, sizeof bytes, &n, nullptr))
    n = 0;
  CloseHandle(file);
  return ClassifyImageBytes(bytes, n);
}
