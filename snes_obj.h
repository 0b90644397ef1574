/* Made by velbrix tiles_snes.vxm. */
#ifndef SNES_OBJ_H
#define SNES_OBJ_H

#define SNES_OBJ_PAL_SIZE 64 /* bytes */
extern const unsigned short snes_obj_pal[32];
#define SNES_OBJ_TILES_SIZE 1024 /* bytes */
extern const unsigned int snes_obj_tiles[256];
#define SNES_OBJ_ATTR_SIZE 4 /* bytes */
extern const unsigned char snes_obj_attr[4];

#endif
