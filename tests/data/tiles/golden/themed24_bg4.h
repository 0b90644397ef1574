/* Made by velbrix tiles.vxm. */
#ifndef THEMED24_BG4_H
#define THEMED24_BG4_H

/* 160 bytes is the 80 two-byte entries declared below. */
#define THEMED24_BG4_PAL_SIZE 160 /* bytes */
extern const unsigned short themed24_bg4_pal[80];
/* 1280 bytes is the 320 four-byte words declared below. */
#define THEMED24_BG4_TILES_SIZE 1280 /* bytes */
extern const unsigned int themed24_bg4_tiles[320];
/* The 240 entries are 20 wide by 12 high, at two bytes each. */
#define THEMED24_BG4_MAP_SIZE 480 /* bytes */
extern const unsigned short themed24_bg4_map[240];
#define THEMED24_BG4_MAP_WIDTH 20 /* tiles */
#define THEMED24_BG4_MAP_HEIGHT 12

#endif
