// check-module's guarded blocks as the crash reporter sees them: which block a faulting address
// lies in or beside. Signal-safe: fixed storage, no allocation, no library calls.
#include "check_module_internal.h"

namespace {

struct Guarded {
  uintptr_t start, end;           // the block itself
  uintptr_t guardStart, guardEnd; // its inaccessible page
  const char *name;               // null: a free slot
  bool inFront;
};
Guarded guarded[4];

} // namespace

void FaultLine::Add(const char *s) {
  while (*s && n < sizeof text - 1)
    text[n++] = *s++;
}

void FaultLine::AddNumber(uintptr_t v, unsigned base) {
  char digits[24];
  int k = 0;
  do {
    digits[k++] = "0123456789abcdef"[v % base];
    v /= base;
  } while (v);
  while (k && n < sizeof text - 1)
    text[n++] = digits[--k];
}

void RegisterGuard(const uint8_t *data, size_t size, const uint8_t *guard, size_t guardSize,
                   const char *name, bool inFront) {
  for (Guarded &g : guarded)
    if (!g.name) {
      g = {uintptr_t(data),
           uintptr_t(data) + size,
           uintptr_t(guard),
           uintptr_t(guard) + guardSize,
           name,
           inFront};
      return;
    }
}

void UnregisterGuard(const uint8_t *data) {
  for (Guarded &g : guarded)
    if (g.name && g.start == uintptr_t(data))
      g.name = nullptr;
}

void DescribeFault(FaultLine *l, uintptr_t a, bool write) {
  for (const Guarded &g : guarded) {
    if (!g.name)
      continue;
    if (a >= g.start && a < g.end) {
      l->Add(write ? "wrote into the " : "faulted inside the ");
      l->Add(g.name);
      l->Add(" (host memory, read-only)");
      return;
    }
    if (a >= g.guardStart && a < g.guardEnd) {
      l->Add(write ? "wrote " : "read ");
      l->Add(g.inFront ? "before the " : "past the ");
      l->Add(g.name);
      l->Add(" (");
      const uintptr_t n = g.inFront ? g.start - a : a - g.end + 1;
      l->AddNumber(n, 10);
      l->Add(n == 1 ? " byte " : " bytes ");
      l->Add(g.inFront ? "before its start)" : "past its end)");
      return;
    }
  }
  l->Add(a < 65536 ? "null pointer access at 0x" : "bad address 0x");
  l->AddNumber(a, 16);
}

// Module memory is read byte by byte outside the sanitizers' view: a stale text in a dead stack
// frame is what is being looked for, not a fault of the checker.
VX_CHECK_UNINSTRUMENTED size_t ModuleTextLength(const char *p, size_t max) {
  const volatile char *v = p;
  size_t n = 0;
  while (n < max && v[n])
    ++n;
  return n;
}

VX_CHECK_UNINSTRUMENTED std::string ModuleBytes(const char *p, size_t n) {
  const volatile char *v = p;
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = v[i];
  return s;
}
