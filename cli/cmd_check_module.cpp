// velbrix-cli check-module: reads the command's options and hands the check to checkmodule/;
// exit 0 clean, 1 findings, 2 usage.
#include <cstdlib>
#include <cstring>

#include "check_module.h"
#include "cli.h"

namespace {

// Returns an exit code; on a help flag it stops at once with *help set and kExitOk, so the caller
// must test *help before treating the options as complete.
int ParseOptions(int argc, char **argv, CheckModuleOptions *o, bool *help) {
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (IsHelpFlag(a)) {
      *help = true;
      return kExitOk;
    } else if (std::strcmp(a, "--json") == 0) {
      o->json = true;
    } else if (std::strcmp(a, "--timeout") == 0 && i + 1 < argc) {
      const double s = std::atof(argv[++i]);
      // Written as a negated range so that NaN is refused; text atof cannot read yields 0 and is
      // refused too.
      if (!(s >= 0.1 && s <= 3600))
        return UsageError("check-module", std::string("bad timeout '") + argv[i] + "'");
      // Seconds to milliseconds, truncated: "2.5" gives 2500.
      o->timeoutMs = int(s * 1000);
    } else if (a[0] == '-' && a[1] != '\0') {
      return UsageError("check-module", std::string("unknown option '") + a + "'");
    } else if (o->module) {
      return UsageError("check-module", "check-module takes one module");
    } else {
      o->module = a;
    }
  }
  if (!o->module)
    return UsageError("check-module", "no module given");
  return kExitOk;
}

} // namespace

int RunCheckModule(int argc, char **argv) {
  CheckModuleOptions o;
  bool help = false;
  const int parsed = ParseOptions(argc, argv, &o, &help);
  if (help)
    PrintCommandHelp(stdout, "check-module");
  if (help || parsed != kExitOk)
    return parsed;
  // Any nonzero result from CheckModule becomes exit 1.
  return CheckModule(o) == 0 ? kExitOk : kExitFailed;
}
