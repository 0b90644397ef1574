// Reads the first bytes of a file for recognition (POSIX).
#include <fcntl.h>
#include <unistd.h>

#include "image_loader.h"

ImageKind DetectImageKind(const char *path) {
  if (!path || !*path)
    return ImageKind::Unknown;
  int fd = open(path, O_RDONLY);
  if (fd < 0)
    return ImageKind::Unknown;
  uint8_t bytes[10];
  size_t n = 0;
  while (n < sizeof bytes) {
    ssize_t got = read(fd, bytes + n, sizeof bytes - n);
    if (got <= 0)
      break;
    n += size_t(got);
  }
  close(fd);
  return ClassifyImageBytes(bytes, n);
}
