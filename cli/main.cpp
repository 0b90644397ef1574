// velbrix-cli entry point: picks the command from the first argument and runs it.
#include <cstring>
#include <exception>
#include <string>

#include "check_module.h"
#include "cli.h"

namespace {

// The table's order is both the order --help lists the commands in and the order FindCommand
// searches them in.
const CliCommand kCommands[] = {
    {"info", "[--json] FILE...",
     "print kind, size, depth, colour-map entries (colorCount) and distinct colours "
     "(colours) of each image; --json: one JSON object per line",
     RunInfo},
    {"export", "FILE OUT", "write the decoded picture as binary PPM (P6); OUT - is stdout",
     RunExport},
    {"convert",
     "IMAGE... [-o OUT | --out-dir DIR] [--plugin N] [--key R,G,B | --key-index I] "
     "[--option NAME=VALUE]... [-q]",
     "run converter N (default 1) on each image; OUT defaults to the image path with the "
     "converter's extension; never overwrites an input",
     RunConvert},
    {"preview",
     "IMAGE [--plugin N] [--key R,G,B | --key-index I] [--option NAME=VALUE]... -o OUT.png",
     "write what converter N's target would show for the image as a PNG with alpha, and print "
     "the converter's text; writes no converted file",
     RunPreview},
    {"plugins", "[--options]",
     "list the converters of the *.vxm modules beside velbrix-cli; --options: whether each "
     "previews, and its options with kind, default and help",
     RunPlugins},
    {"check-module", "MODULE.vxm [--json] [--timeout SECONDS]",
     "load a module in a child process and torture its converters (findings: exit 1)",
     RunCheckModule},
};

// Matches the whole name exactly, with no prefixes or abbreviations, and gives null for an unknown
// name.
const CliCommand *FindCommand(const char *name) {
  for (const CliCommand &c : kCommands)
    if (std::strcmp(c.name, name) == 0)
      return &c;
  return nullptr;
}

// The command's name and its arguments, if it takes any (no blank left at the end of a line).
std::string Synopsis(const CliCommand &c) {
  return *c.usage ? std::string(c.name) + " " + c.usage : c.name;
}

void PrintHelp(FILE *out) {
  std::fprintf(out, "usage: velbrix-cli COMMAND [ARGS] | --help | --version\n\ncommands:\n");
  for (const CliCommand &c : kCommands)
    std::fprintf(out, "  %s\n      %s\n", Synopsis(c).c_str(), c.summary);
  // The exit codes listed here are the kExitOk, kExitFailed and kExitUsage values that the
  // commands and UsageError return.
  std::fprintf(out, "\nExit codes: 0 success, 1 a file was refused or unreadable or its converter\n"
                    "reported a failure, 2 usage error.\n"
                    "'velbrix-cli COMMAND --help' shows one command; 'convert --help' also\n"
                    "covers keys, outputs, C source (-o NAME.c writes NAME.c and NAME.h) and\n"
                    "batch examples.\n");
}

} // namespace

// Both the long and the short spelling are accepted.
bool IsHelpFlag(const char *arg) {
  return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

// For an unknown command nothing is printed.
void PrintCommandHelp(FILE *out, const char *command) {
  const CliCommand *c = FindCommand(command);
  if (c)
    std::fprintf(out, "usage: velbrix-cli %s\n  %s\n", Synopsis(*c).c_str(), c->summary);
}

// Always gives kExitUsage, so a caller can return its result directly; the usage line is printed
// only when command names a known command.
int UsageError(const char *command, const std::string &message) {
  std::fprintf(stderr, "velbrix-cli: %s\n", message.c_str());
  if (command && FindCommand(command))
    std::fprintf(stderr, "usage: velbrix-cli %s\n", Synopsis(*FindCommand(command)).c_str());
  std::fprintf(stderr, "Try 'velbrix-cli --help'.\n");
  return kExitUsage;
}

int main(int argc, char **argv) {
  if (argc < 2)
    return UsageError(nullptr, "no command given");
  // Help is recognised only as the first argument; after a command name, it is that command's to
  // handle.
  if (IsHelpFlag(argv[1])) {
    PrintHelp(stdout);
    return kExitOk;
  }
  // The child command is checked before the table lookup and is not in kCommands, so --help never
  // lists it.
  if (std::strcmp(argv[1], VX_CHECK_CHILD_COMMAND) == 0) // check-module's own child
    return RunCheckModuleChild(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("velbrix-cli %s\n", VX_VERSION);
    return kExitOk;
  }
  const CliCommand *c = FindCommand(argv[1]);
  if (!c)
    return UsageError(nullptr, std::string("unknown command '") + argv[1] + "'");
  try {
    // The command gets argv from its own name on, so "velbrix-cli convert a.bmp" reaches it as
    // argc 2, {"convert", "a.bmp"}.
    return c->run(argc - 1, argv + 1);
  } catch (const std::exception &e) { // e.g. no memory for a row of a huge picture
    std::fprintf(stderr, "velbrix-cli: %s: %s\n", c->name, e.what());
    return kExitFailed;
  }
}
