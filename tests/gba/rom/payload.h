/* The descriptor the test links into the viewer ROM beside the converted files: what to show and
   where the module's output lies (shared by viewer.c and the test that writes payload.s). */
#ifndef VX_GBA_PAYLOAD_H
#define VX_GBA_PAYLOAD_H

enum {
  VX_SHOW_BG_4BPP = 1,
  VX_SHOW_BG_8BPP = 2,
  VX_SHOW_SPRITES_4BPP = 3,
  VX_SHOW_SPRITES_8BPP = 4,
  VX_SHOW_MODE4 = 5,
  VX_SHOW_MODE3 = 6,
  VX_SHOW_BG_AFFINE = 7 /* 8bpp tiles, one byte a map entry, on the rotation layer */
};

/* How a text background's map is stored: one map the picture's size (the viewer lays it into a
   32x32 block), or 32x32-entry screen blocks as the hardware reads 64-wide or -high maps. */
enum { VX_MAP_FLAT = 0, VX_MAP_BLOCKS = 1 };

/* Written to the first word of EWRAM once the picture is on screen; a failure code is 0xBAD000xx.
 */
#define VX_SHOWN 0x600DF00Du
#define VX_STATUS_ADDRESS 0x02000000u

/* Word by word as payload.s lays it out: 21 words. */
struct VxPayload {
  unsigned kind;
  unsigned backdrop;                        /* 15-bit colour of the backdrop (BG palette entry 0) */
  unsigned width, height;                   /* bitmaps: the picture's size in pixels */
  unsigned mapColumns, mapRows;             /* backgrounds: the map's size in entries */
  unsigned frameWidth, frameHeight, frames; /* sprites: each frame is one object */
  const void *palette;
  unsigned paletteBytes;
  const void *data; /* tiles or bitmap */
  unsigned dataBytes;
  const void *map;
  unsigned mapBytes;
  unsigned layout;           /* text backgrounds: VX_MAP_FLAT or VX_MAP_BLOCKS */
  unsigned scrollX, scrollY; /* backgrounds: the background pixel at the screen's top left */
  unsigned swapBanks;        /* two palette banks (a | b << 8) exchanged once loaded, or 0 */
  unsigned tileBase;         /* backgrounds: the tile number the first tile is loaded at */
  unsigned bankBase;         /* 4bpp backgrounds: the bank the palette is loaded from */
};

extern const struct VxPayload vx_payload;

#endif
