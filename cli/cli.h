// velbrix-cli: the command table and the helpers the commands share.
// A command is one file cmd_<name>.cpp with a Run<Name> function and one row in kCommands
// (main.cpp); it returns the process exit code.
#pragma once
#include <cstdio>
#include <functional>
#include <string>

#include "image_buffer.h"
#include "image_loader.h"

// Exit codes shared by every command.
enum CliExit { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

struct CliCommand {
  const char *name;
  const char *usage;                 // argument synopsis, e.g. "[--json] FILE..."
  const char *summary;               // one line for --help
  int (*run)(int argc, char **argv); // argv[0] is the command name
};

int RunInfo(int argc, char **argv);
int RunExport(int argc, char **argv);
int RunCheckModule(int argc, char **argv);
int RunConvert(int argc, char **argv); // cmd_convert.cpp
int RunPlugins(int argc, char **argv); // cmd_plugins.cpp
int RunPreview(int argc, char **argv); // cmd_preview.cpp

// Prints "velbrix-cli: <message>" and a pointer to --help on stderr; gives kExitUsage.
int UsageError(const char *command, const std::string &message);
bool IsHelpFlag(const char *arg);
void PrintCommandHelp(FILE *out, const char *command);

// Outcome of loading one file for a command.
struct CliLoad {
  bool ok = false;
  ImageKind kind = ImageKind::Unknown;
  std::string error;   // exception type name, or "cannot open" / "not a recognised image"
  std::string message; // human-readable reason
};

// Detects and decodes path into image; never throws.
CliLoad LoadImageForCli(const char *path, ImageBuffer &image);

// Name of the most derived graphics exception type of e (e.g. "EBmpCorruptFile").
const char *GraphicsErrorName(const EGraphicsException &e);

// s as a JSON string literal, quotes included.
std::string JsonString(const std::string &s);

// Writes path ("-": standard output) through write, which gives false when a write failed; a
// failure is reported on stderr and removes the file if this run created it (cli_output.cpp).
bool WriteOutputFile(const char *path, const std::function<bool(FILE *)> &write);

// Puts stdout into binary mode where the platform distinguishes it (cli_stdio_*.cpp).
void SetStdoutBinary();
