// Entry point of velbrix.exe: the argument text after the program name goes to start-up.
#include "shell.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR args, int) {
  return RunVelbrix(instance, args);
}
