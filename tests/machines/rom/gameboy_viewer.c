/* Game Boy / Game Boy Color viewer: with the screen off, clears video memory and copies in the
   tiles, map, attributes, palettes and sprite table of scene_data.h (written by the test,
   gameboy_screen.cpp), sets the registers, turns the screen on and idles. */
#include "scene_data.h"

#define IO(address) (*(volatile unsigned char *)(address))
#define LY 0xFF44
#define LCDC 0xFF40
#define VBK 0xFF4F

static void Fill(unsigned char *to, unsigned int count) {
  while (count--)
    *to++ = 0;
}

static void Copy(unsigned char *to, const unsigned char *from, unsigned int count) {
  while (count--)
    *to++ = *from++;
}

/* Colour palettes are written through an index register that steps by itself (bit 7). */
static void CopyPalette(unsigned int indexPort, const unsigned char *from, unsigned int count) {
  IO(indexPort) = 0x80;
  while (count--)
    IO(indexPort + 1) = *from++;
}

static void FillBank(unsigned char bank, const unsigned char *tiles, unsigned int tileBytes,
                     const unsigned char *map, unsigned int mapBytes) {
  IO(VBK) = bank;
  Fill((unsigned char *)0x8000, 0x2000);
  Copy((unsigned char *)0x8000, tiles, tileBytes);
  Copy((unsigned char *)0x9800, map, mapBytes);
}

void main(void) {
  while (IO(LY) != 144) /* the screen may only be turned off in vertical blank */
    ;
  IO(LCDC) = 0;
  if (VX_COLOR) {
    FillBank(1, vx_tiles1, VX_TILES1_SIZE, vx_attributes, VX_ATTRIBUTES_SIZE);
    CopyPalette(0xFF68, vx_bg_palettes, VX_BG_PALETTES_SIZE);
    CopyPalette(0xFF6A, vx_sprite_palettes, VX_SPRITE_PALETTES_SIZE);
  }
  FillBank(0, vx_tiles0, VX_TILES0_SIZE, vx_map, VX_MAP_SIZE);
  Copy((unsigned char *)0xFE00, vx_oam, 160);
  IO(0xFF47) = VX_BGP;
  IO(0xFF48) = VX_OBP0;
  IO(0xFF49) = VX_OBP1;
  IO(0xFF42) = VX_SCY;
  IO(0xFF43) = VX_SCX;
  IO(LCDC) = VX_LCDC;
  for (;;)
    ;
}
