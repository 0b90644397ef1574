// Runs the built velbrix-cli (VX_CLI_PATH) as a separate program, as a user or a script would,
// and captures its exit code and both output streams.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/wait.h>
#endif

struct CliRun {
  int exitCode;
  std::string out, err;
};

inline std::string ReadCapturedText(const std::string &path) {
  std::string s;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
      s.append(chunk, n);
    std::fclose(f);
  }
  return s;
}

// Runs the program exe. Each argument is quoted; the streams go through the files
// <stem>_<n>_out.txt and <stem>_<n>_err.txt (relative to the working directory), removed once
// read. n counts the runs: under a loaded Wine a program that has ended can still hold its
// redirected files for a moment, and the next run's shell then fails to open them.
inline CliRun RunCliProgramAt(std::string exe, const std::vector<std::string> &args,
                              const std::string &stem) {
#ifdef _WIN32
  for (char &c : exe)
    if (c == '/')
      c = '\\';
#endif
  static unsigned runs = 0;
  const std::string name = stem + "_" + std::to_string(++runs);
  const std::string outFile = name + "_out.txt", errFile = name + "_err.txt";
  std::string cmd = "\"" + exe + "\"";
  for (const std::string &a : args)
    cmd += " \"" + a + "\"";
  cmd += " >" + outFile + " 2>" + errFile;
#ifdef _WIN32
  // cmd.exe drops the first and last quote of the line: wrap it once more.
  cmd = "\"" + cmd + "\"";
#endif
  std::remove(outFile.c_str());
  std::remove(errFile.c_str());
  int status = std::system(cmd.c_str());
#ifdef _WIN32
  // Under a loaded Wine the shell itself now and then fails to start (-1 at once, nothing run);
  // the program never exits with -1, so a retry is safe.
  for (int retry = 0; retry < 3 && status == -1; ++retry) {
    std::fprintf(stderr, "(the shell did not start; trying again)\n");
    status = std::system(cmd.c_str());
  }
#else
  status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  const CliRun run = {status, ReadCapturedText(outFile), ReadCapturedText(errFile)};
  std::remove(outFile.c_str());
  std::remove(errFile.c_str());
  return run;
}

// Runs the built velbrix-cli beside the sample module.
inline CliRun RunCliProgram(const std::vector<std::string> &args, const std::string &stem) {
  return RunCliProgramAt(VX_CLI_PATH, args, stem);
}
