/* The test viewer ROM: shows one converted picture, linked in as a payload (payload.h), the way a
   game would, then reports in EWRAM that the screen is set up and waits. */
#include "payload.h"

typedef unsigned short u16;
typedef unsigned int u32;

#define REG_DISPCNT (*(volatile u16 *)0x04000000)
#define REG_BG0CNT (*(volatile u16 *)0x04000008)
#define BG_PALETTE ((volatile u16 *)0x05000000)
#define OBJ_PALETTE ((volatile u16 *)0x05000200)
#define VRAM ((volatile u16 *)0x06000000)
#define OBJ_VRAM ((volatile u16 *)0x06010000)
#define OAM ((volatile u16 *)0x07000000)
#define STATUS (*(volatile u32 *)0x02000000)

#define SCREEN_W 240
#define SCREEN_H 160
#define MAP_BLOCK 31 /* screen block of the background map: 0x0600F800 */

/* VRAM, palette and OAM take 16- and 32-bit writes only, so every copy goes by halfwords. */
static void Copy16(volatile u16 *to, const void *from, u32 bytes) {
  const unsigned char *p = (const unsigned char *)from;
  for (u32 i = 0; i + 1 < bytes; i += 2)
    to[i / 2] = (u16)(p[i] | (p[i + 1] << 8));
}

static void Fill16(volatile u16 *to, u16 value, u32 count) {
  for (u32 i = 0; i < count; ++i)
    to[i] = value;
}

static u32 Le16(const void *from, u32 index) {
  const unsigned char *p = (const unsigned char *)from + 2 * index;
  return p[0] | (p[1] << 8);
}

static void SetPalette(volatile u16 *palette) {
  Copy16(palette, vx_payload.palette, vx_payload.paletteBytes);
  BG_PALETTE[0] = (u16)vx_payload.backdrop; /* the backdrop shows where every layer is clear */
}

/* A 256x256 tiled background on BG0: the converted tiles from character block 0, one clear tile
   after them, and a map that shows the picture's map at the top left and the clear tile around. */
static u32 ShowBackground(int eightBits) {
  const u32 tileBytes = eightBits ? 64 : 32;
  const u32 tiles = vx_payload.dataBytes / tileBytes;
  if ((tiles + 1) * tileBytes > MAP_BLOCK * 0x800 || vx_payload.mapColumns > 32 ||
      vx_payload.mapRows > 32 ||
      vx_payload.mapBytes < 2 * vx_payload.mapColumns * vx_payload.mapRows)
    return 0xBAD00001;
  Copy16(VRAM, vx_payload.data, vx_payload.dataBytes);
  Fill16(VRAM + vx_payload.dataBytes / 2, 0, tileBytes / 2);
  volatile u16 *map = VRAM + MAP_BLOCK * 0x400;
  Fill16(map, (u16)tiles, 32 * 32);
  for (u32 y = 0; y < vx_payload.mapRows; ++y)
    for (u32 x = 0; x < vx_payload.mapColumns; ++x)
      map[y * 32 + x] = (u16)Le16(vx_payload.map, y * vx_payload.mapColumns + x);
  SetPalette(BG_PALETTE);
  REG_BG0CNT = (u16)((MAP_BLOCK << 8) | (eightBits ? 0x80 : 0));
  REG_DISPCNT = 0x0100; /* mode 0, BG0 on */
  return 0;
}

/* The object shape and size bits of a sprite of w x h pixels, or -1 when the hardware has none. */
static int ShapeAndSize(u32 w, u32 h) {
  static const unsigned char sizes[12][2] = {{8, 8},  {16, 16}, {32, 32}, {64, 64},
                                             {16, 8}, {32, 8},  {32, 16}, {64, 32},
                                             {8, 16}, {8, 32},  {16, 32}, {32, 64}};
  for (int i = 0; i < 12; ++i)
    if (sizes[i][0] == w && sizes[i][1] == h)
      return ((i / 4) << 2) | (i % 4);
  return -1;
}

/* Every frame becomes one sprite, placed left to right as in the source strip, tiles in 1D
   mapping from the start of object VRAM; the other 128 - n objects are hidden. */
static u32 ShowSprites(int eightBits) {
  const int shapeSize = ShapeAndSize(vx_payload.frameWidth, vx_payload.frameHeight);
  const u32 frameTiles = vx_payload.frameWidth / 8 * (vx_payload.frameHeight / 8);
  if (shapeSize < 0 || vx_payload.frames > 128 || vx_payload.dataBytes > 0x8000)
    return 0xBAD00002;
  Copy16(OBJ_VRAM, vx_payload.data, vx_payload.dataBytes);
  for (u32 i = 0; i < 128; ++i) {
    volatile u16 *obj = OAM + 4 * i;
    if (i >= vx_payload.frames) {
      obj[0] = 0x0200; /* not displayed */
      continue;
    }
    const u32 x = i * vx_payload.frameWidth, tile = i * frameTiles * (eightBits ? 2 : 1);
    obj[0] = (u16)(((shapeSize >> 2) << 14) | (eightBits ? 0x2000 : 0)); /* y = 0 */
    obj[1] = (u16)(((shapeSize & 3) << 14) | (x & 0x1FF));
    obj[2] = (u16)tile; /* priority 0, palette bank 0 */
  }
  SetPalette(OBJ_PALETTE);
  REG_DISPCNT = 0x1040; /* mode 0, objects on, 1D tile mapping */
  return 0;
}

/* Mode 4: one byte a pixel, palette index 0 clear, so the backdrop shows there and around. */
static u32 ShowMode4(void) {
  const u32 w = vx_payload.width, h = vx_payload.height;
  const unsigned char *p = (const unsigned char *)vx_payload.data;
  if (w > SCREEN_W || h > SCREEN_H || vx_payload.dataBytes < w * h)
    return 0xBAD00003;
  Fill16(VRAM, 0, SCREEN_W * SCREEN_H / 2);
  for (u32 y = 0; y < h; ++y)
    for (u32 x = 0; x < w; x += 2) {
      const u32 right = x + 1 < w ? p[y * w + x + 1] : 0;
      VRAM[(y * SCREEN_W + x) / 2] = (u16)(p[y * w + x] | (right << 8));
    }
  SetPalette(BG_PALETTE);
  REG_DISPCNT = 0x0404; /* mode 4, BG2 on */
  return 0;
}

/* Mode 3: one 15-bit word a pixel, shown as is; bitmaps have no clear colour, so the area
   around the picture is painted with the backdrop colour. */
static u32 ShowMode3(void) {
  const u32 w = vx_payload.width, h = vx_payload.height;
  if (w > SCREEN_W || h > SCREEN_H || vx_payload.dataBytes < 2 * w * h)
    return 0xBAD00004;
  Fill16(VRAM, (u16)vx_payload.backdrop, SCREEN_W * SCREEN_H);
  for (u32 y = 0; y < h; ++y)
    Copy16(VRAM + y * SCREEN_W, (const unsigned char *)vx_payload.data + 2 * y * w, 2 * w);
  BG_PALETTE[0] = (u16)vx_payload.backdrop;
  REG_DISPCNT = 0x0403; /* mode 3, BG2 on */
  return 0;
}

int main(void) {
  REG_DISPCNT = 0x0080; /* forced blank while VRAM is filled */
  u32 status = 0xBAD000FF;
  switch (vx_payload.kind) {
  case VX_SHOW_BG_4BPP: status = ShowBackground(0); break;
  case VX_SHOW_BG_8BPP: status = ShowBackground(1); break;
  case VX_SHOW_SPRITES_4BPP: status = ShowSprites(0); break;
  case VX_SHOW_SPRITES_8BPP: status = ShowSprites(1); break;
  case VX_SHOW_MODE4: status = ShowMode4(); break;
  case VX_SHOW_MODE3: status = ShowMode3(); break;
  }
  STATUS = status ? status : VX_SHOWN;
  for (;;) {
  }
}
