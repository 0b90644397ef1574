// JPEG sample stages: the instruction set they run in, picked once from what the processor offers
// (tests force each in turn and compare them with plain C).
#include <initializer_list>

#include "jpeg_internal.h"

namespace jpeg {

namespace {

// Two blocks one after the other, for the sets that transform one block at a time.
template <void (*One)(const BlockJob &)> void TwoOf(const BlockJob &a, const BlockJob &b) {
  One(a);
  One(b);
}

bool KernelsFor(Path path, Kernels &k) {
  switch (path) {
#ifdef VX_JPEG_X86
  case Path::Avx2:
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2"))
      return false;
    k = {IdctSse2, Idct2Avx2, ColorRowsAvx2};
    return true;
#endif
#ifdef VX_JPEG_SSE2
  case Path::Sse2: k = {IdctSse2, TwoOf<IdctSse2>, ColorRowsSse2}; return true;
#endif
  case Path::Scalar: k = {IdctScalar, TwoOf<IdctScalar>, ColorRowsScalar}; return true;
  case Path::Best:
    for (Path fast : {Path::Avx2, Path::Sse2})
      if (KernelsFor(fast, k))
        return true;
    return KernelsFor(Path::Scalar, k);
  default: return false;
  }
}

Kernels Best() {
  Kernels k;
  KernelsFor(Path::Best, k);
  return k;
}

// Chosen before main; only tests change it.
Kernels current = Best();

} // namespace

bool UsePath(Path path) {
  Kernels k;
  if (!KernelsFor(path, k))
    return false;
  current = k;
  return true;
}

const Kernels &CurrentKernels() {
  return current;
}

} // namespace jpeg
