/* Made by velbrix tiles_snes.vxm; declared in the header of the same name. */
#include "snes_c.h"

#ifndef VELBRIX_ALIGN4
#if defined(__GNUC__)
#define VELBRIX_ALIGN4 __attribute__((aligned(4)))
#else
#define VELBRIX_ALIGN4
#endif
#endif

const unsigned short snes_c_pal[16] VELBRIX_ALIGN4 = {
0x7C1F, 0x0003, 0x0002, 0x0001, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
0x0000, 0x0000, 0x0000, 0x0000,
};

const unsigned int snes_c_tiles[8] VELBRIX_ALIGN4 = {
0xAAC0192A, 0x00F0934A, 0xAAFC3152, 0x00FF9954, 0x00000000, 0x00000000, 0x00000000, 0x00000000,
};

const unsigned short snes_c_map[2] VELBRIX_ALIGN4 = {
0x0000, 0x4000,
};
