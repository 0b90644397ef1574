// The interface header compiled as C++ agrees with the C compilation on every record's layout,
// and that layout is the 4-byte one on 32-bit targets and the widened one on 64-bit targets.
#include <gtest/gtest.h>

#include "velbrix_plugin.h"

extern "C" size_t HeaderLayoutFromC(size_t *out);

TEST(InterfaceHeader, CAndCxxAgreeOnLayout) {
  const size_t cxx[] = {sizeof(PluginInfo),
                        offsetof(PluginInfo, reserved),
                        offsetof(PluginInfo, description),
                        offsetof(PluginInfo, saveSpec),
                        offsetof(PluginInfo, init),
                        offsetof(PluginInfo, convert),
                        sizeof(SaveFileSpec),
                        offsetof(SaveFileSpec, filterIndex),
                        sizeof(HostInfo),
                        offsetof(HostInfo, ownerWindow),
                        sizeof(ConvertRequest),
                        offsetof(ConvertRequest, keyRed),
                        offsetof(ConvertRequest, pixels),
                        offsetof(ConvertRequest, colorMap)};
  size_t c[32] = {};
  ASSERT_EQ(HeaderLayoutFromC(c), sizeof cxx / sizeof cxx[0]);
  for (size_t i = 0; i < sizeof cxx / sizeof cxx[0]; ++i)
    EXPECT_EQ(c[i], cxx[i]) << "item " << i;
  if (sizeof(void *) == 4) {
    EXPECT_EQ(cxx[0], 24u);
    EXPECT_EQ(cxx[6], 12u);
    EXPECT_EQ(cxx[8], 8u);
    EXPECT_EQ(cxx[10], 40u);
  } else {
    EXPECT_EQ(cxx[0], 48u);
    EXPECT_EQ(cxx[10], 48u);
    EXPECT_EQ(cxx[13], 40u);
  }
}
