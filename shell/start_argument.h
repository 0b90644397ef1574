// The start-up argument rule: which part of the text after the program name is the picture path.
// Portable, so it is tested natively as well as in the Windows build.
#pragma once
#include <stddef.h>

// The path within args: the inside of its quotes when args is one quoted path, the inside of the
// first one when args is several quoted paths separated by blanks (a drop of several files with
// blanks in their names), else args unchanged. Sets *start and gives the length, uncut.
size_t StartArgumentPath(const char *args, const char **start);
