// check-module: loads a plug-in module in a child process, makes every call the host would and
// reports what went wrong. This is what velbrix-cli calls; the parts share check_module_internal.h.
#pragma once

// The hidden command under which velbrix-cli runs a module's calls for check-module.
#define VX_CHECK_CHILD_COMMAND "__check-module-child"

struct CheckModuleOptions {
  const char *module = nullptr;
  bool json = false;    // one JSON object instead of the table
  int timeoutMs = 5000; // a call that takes longer is a hang
};

// Checks the module and prints the report on standard output: 0 when nothing was found, 1 for
// findings or when the check cannot run (the reason then on standard error).
int CheckModule(const CheckModuleOptions &options);

// The child half, run by the hidden command; argv[0] is the command's name.
int RunCheckModuleChild(int argc, char **argv);
