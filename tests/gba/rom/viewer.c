/* The test viewer ROM: shows one converted picture, linked in as a payload (payload.h), the way a
   game would, then reports in EWRAM that the screen is set up and waits. */
#include "payload.h"

typedef unsigned short u16;
typedef unsigned int u32;

#define REG_DISPCNT (*(volatile u16 *)0x04000000)
#define REG_BG0CNT (*(volatile u16 *)0x04000008)
#define REG_BG2CNT (*(volatile u16 *)0x0400000C)
#define REG_BG0HOFS (*(volatile u16 *)0x04000010)
#define REG_BG0VOFS (*(volatile u16 *)0x04000012)
#define REG_BG2PA (*(volatile u16 *)0x04000020)
#define REG_BG2PB (*(volatile u16 *)0x04000022)
#define REG_BG2PC (*(volatile u16 *)0x04000024)
#define REG_BG2PD (*(volatile u16 *)0x04000026)
#define REG_BG2X (*(volatile u32 *)0x04000028)
#define REG_BG2Y (*(volatile u32 *)0x0400002C)
#define BG_PALETTE ((volatile u16 *)0x05000000)
#define OBJ_PALETTE ((volatile u16 *)0x05000200)
#define VRAM ((volatile u16 *)0x06000000)
#define OBJ_VRAM ((volatile u16 *)0x06010000)
#define OAM ((volatile u16 *)0x07000000)
#define STATUS (*(volatile u32 *)0x02000000)

#define SCREEN_W 240
#define SCREEN_H 160
/* Where the maps lie (screen blocks of 2 KiB); the tiles fill character memory below them. */
#define FLAT_MAP_BLOCK 31   /* one 32x32 block: 0x0600F800 */
#define BLOCKS_MAP_BLOCK 28 /* up to four blocks: 0x0600E000 */
#define AFFINE_MAP_BLOCK 16 /* up to 128x128 bytes: 0x06008000 */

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

/* The palette from bank firstBank, then two banks exchanged as a palette swap in a game would
   (the picture must look different only if the map really names those banks). */
static u32 SetPalette(volatile u16 *palette, u32 firstBank) {
  const u32 a = vx_payload.swapBanks & 0xFF, b = vx_payload.swapBanks >> 8;
  if (32 * firstBank + vx_payload.paletteBytes > 512 || a > 15 || b > 15)
    return 0xBAD00006;
  Copy16(palette + 16 * firstBank, vx_payload.palette, vx_payload.paletteBytes);
  for (u32 i = 0; a != b && i < 16; ++i) {
    const u16 kept = palette[16 * a + i];
    palette[16 * a + i] = palette[16 * b + i];
    palette[16 * b + i] = kept;
  }
  BG_PALETTE[0] = (u16)vx_payload.backdrop; /* the backdrop shows where every layer is clear */
  return 0;
}

/* The converted tiles from tile number tileBase of character block 0 (an 8bpp tile number
   counts 64 bytes), one clear tile after them; false when they would reach the map at limit. */
static int LoadTiles(u32 tileBytes, u32 limit) {
  const u32 start = vx_payload.tileBase * tileBytes;
  if (start + vx_payload.dataBytes + tileBytes > limit)
    return 0;
  Copy16(VRAM + start / 2, vx_payload.data, vx_payload.dataBytes);
  Fill16(VRAM + (start + vx_payload.dataBytes) / 2, 0, tileBytes / 2);
  return 1;
}

/* A flat map shown at the top left of a 32x32 block, the clear tile around it. */
static int LoadFlatMap(u32 clearTile) {
  const u32 columns = vx_payload.mapColumns, rows = vx_payload.mapRows;
  if (columns > 32 || rows > 32 || vx_payload.mapBytes < 2 * columns * rows || clearTile > 1023)
    return 0;
  volatile u16 *map = VRAM + FLAT_MAP_BLOCK * 0x400;
  Fill16(map, (u16)clearTile, 32 * 32);
  for (u32 y = 0; y < rows; ++y)
    for (u32 x = 0; x < columns; ++x)
      map[y * 32 + x] = (u16)Le16(vx_payload.map, y * columns + x);
  return 1;
}

/* Screen blocks copied as written; the background's size bits, or -1 for a size the hardware
   has not (32 or 64 entries each way). */
static int LoadBlocks(void) {
  const u32 columns = vx_payload.mapColumns, rows = vx_payload.mapRows;
  if ((columns != 32 && columns != 64) || (rows != 32 && rows != 64) ||
      vx_payload.mapBytes != 2 * columns * rows)
    return -1;
  Copy16(VRAM + BLOCKS_MAP_BLOCK * 0x400, vx_payload.map, vx_payload.mapBytes);
  return (columns == 64 ? 1 : 0) | (rows == 64 ? 2 : 0);
}

/* A tiled text background on BG0, scrolled so the asked-for pixel is at the top left. */
static u32 ShowBackground(int eightBits) {
  const u32 tileBytes = eightBits ? 64 : 32;
  const int blocks = vx_payload.layout == VX_MAP_BLOCKS;
  const u32 mapBlock = blocks ? BLOCKS_MAP_BLOCK : FLAT_MAP_BLOCK;
  if (!LoadTiles(tileBytes, mapBlock * 0x800))
    return 0xBAD00001;
  int size = 0;
  if (blocks)
    size = LoadBlocks();
  else if (!LoadFlatMap(vx_payload.tileBase + vx_payload.dataBytes / tileBytes))
    size = -1;
  if (size < 0)
    return 0xBAD00001;
  const u32 failed = SetPalette(BG_PALETTE, eightBits ? 0 : vx_payload.bankBase);
  if (failed)
    return failed;
  REG_BG0HOFS = (u16)vx_payload.scrollX;
  REG_BG0VOFS = (u16)vx_payload.scrollY;
  REG_BG0CNT = (u16)((size << 14) | (mapBlock << 8) | (eightBits ? 0x80 : 0));
  REG_DISPCNT = 0x0100; /* mode 0, BG0 on */
  return 0;
}

/* A rotation background on BG2 (mode 2), drawn unrotated: one byte a map entry, 8bpp tiles, no
   wrapping, so outside the map the backdrop shows. */
static u32 ShowAffine(void) {
  const u32 n = vx_payload.mapColumns;
  const u32 size = n == 16 ? 0 : n == 32 ? 1 : n == 64 ? 2 : n == 128 ? 3 : 4;
  if (size > 3 || vx_payload.mapRows != n || vx_payload.mapBytes != n * n ||
      !LoadTiles(64, AFFINE_MAP_BLOCK * 0x800))
    return 0xBAD00005;
  Copy16(VRAM + AFFINE_MAP_BLOCK * 0x400, vx_payload.map, vx_payload.mapBytes);
  const u32 failed = SetPalette(BG_PALETTE, 0);
  if (failed)
    return failed;
  REG_BG2PA = 0x100, REG_BG2PB = 0, REG_BG2PC = 0, REG_BG2PD = 0x100;
  REG_BG2X = vx_payload.scrollX << 8;
  REG_BG2Y = vx_payload.scrollY << 8;
  REG_BG2CNT = (u16)((size << 14) | (AFFINE_MAP_BLOCK << 8));
  REG_DISPCNT = 0x0402; /* mode 2, BG2 on */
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

/* Every frame becomes one sprite, placed where the picture has it (frames in reading order, as
   many to a row as the picture's width holds), tiles in 1D mapping from the start of object VRAM;
   the other 128 - n objects are hidden. */
static u32 ShowSprites(int eightBits) {
  const int shapeSize = ShapeAndSize(vx_payload.frameWidth, vx_payload.frameHeight);
  const u32 frameTiles = vx_payload.frameWidth / 8 * (vx_payload.frameHeight / 8);
  if (shapeSize < 0 || vx_payload.frames > 128 || vx_payload.dataBytes > 0x8000 ||
      vx_payload.width < vx_payload.frameWidth)
    return 0xBAD00002;
  const u32 perRow = vx_payload.width / vx_payload.frameWidth;
  Copy16(OBJ_VRAM, vx_payload.data, vx_payload.dataBytes);
  for (u32 i = 0; i < 128; ++i) {
    volatile u16 *obj = OAM + 4 * i;
    if (i >= vx_payload.frames) {
      obj[0] = 0x0200; /* not displayed */
      continue;
    }
    const u32 x = i % perRow * vx_payload.frameWidth, y = i / perRow * vx_payload.frameHeight;
    const u32 tile = i * frameTiles * (eightBits ? 2 : 1);
    obj[0] = (u16)(((shapeSize >> 2) << 14) | (eightBits ? 0x2000 : 0) | (y & 0xFF));
    obj[1] = (u16)(((shapeSize & 3) << 14) | (x & 0x1FF));
    obj[2] = (u16)tile; /* priority 0, palette bank 0 */
  }
  REG_DISPCNT = 0x1040; /* mode 0, objects on, 1D tile mapping */
  return SetPalette(OBJ_PALETTE, 0);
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
  REG_DISPCNT = 0x0404; /* mode 4, BG2 on */
  return SetPalette(BG_PALETTE, 0);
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
  case VX_SHOW_BG_AFFINE: status = ShowAffine(); break;
  }
  STATUS = status ? status : VX_SHOWN;
  for (;;) {
  }
}
