/* Made by velbrix tiles_snes.vxm. */
#ifndef SNES_C_H
#define SNES_C_H

#define SNES_C_PAL_SIZE 32 /* bytes */
extern const unsigned short snes_c_pal[16];
#define SNES_C_TILES_SIZE 32 /* bytes */
extern const unsigned int snes_c_tiles[8];
#define SNES_C_MAP_SIZE 4 /* bytes */
extern const unsigned short snes_c_map[2];
#define SNES_C_MAP_WIDTH 2 /* tiles */
#define SNES_C_MAP_HEIGHT 1

#endif
