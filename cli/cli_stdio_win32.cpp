// Windows: stdout starts in text mode, which would turn every 0x0A in a PPM into 0x0D 0x0A.
#include <fcntl.h>
#include <io.h>

#include "cli.h"

void SetStdoutBinary() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}
