// The scenario folders the host tests discover (one per case, beside the test binary) and the
// tests' own view into a loaded module.
#pragma once
#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

inline std::string ScenarioDir(const char *name) {
  char cwd[1024];
#ifdef _WIN32
  GetCurrentDirectoryA(sizeof cwd, cwd);
  return std::string(cwd) + "\\scenarios\\" + name + "\\";
#else
  EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
  return std::string(cwd) + "/scenarios/" + name + "/";
#endif
}

// An export of a loaded module by its name, or null.
inline void *ModuleSymbol(void *module, const char *name) {
#ifdef _WIN32
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
  return dlsym(module, name);
#endif
}
