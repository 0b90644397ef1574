// POSIX streams make no text/binary distinction.
#include "cli.h"

void SetStdoutBinary() {}
