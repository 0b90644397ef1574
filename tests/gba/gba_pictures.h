// The fixture pictures of the GBA screen test, made here from fixed formulas (no files in the
// tree), and the BMP and PNG files they are handed over in.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "test_files.h" // Rgb, and the BMP writers the fixtures are handed over with

inline bool SameRgb(Rgb a, Rgb b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

// A source picture: 24-bit colours, or 8-bit indices into its own colour map. Transparent pixels
// are those of the key (the colour, or the colour-map index).
struct Picture {
  int width = 0, height = 0;
  bool paletted = false;
  std::vector<Rgb> rgb;       // 24-bit pixels, row by row from the top
  std::vector<uint8_t> index; // paletted pixels, row by row from the top
  std::vector<Rgb> palette;   // paletted: the colour map
  bool hasKeyColour = false;  // 24-bit: key colour given
  Rgb keyColour = {0, 0, 0};
  int keyIndex = -1;      // paletted: key index, -1 for none
  bool bankClear = false; // paletted: index 16k of every block of 16 is clear (kept banks)

  Rgb At(int x, int y) const {
    const size_t i = size_t(y) * width + x;
    return paletted ? palette[index[i]] : rgb[i];
  }
  bool Clear(int x, int y) const {
    const size_t i = size_t(y) * width + x;
    if (paletted)
      return bankClear ? index[i] % 16 == 0 : int(index[i]) == keyIndex;
    return hasKeyColour && SameRgb(rgb[i], keyColour);
  }
};

// The fixtures (see gba_pictures.cpp for what each shows).
Picture RingTilesPicture(bool paletted, int themes);
Picture RingTilesPicture(bool paletted, int themes, int width, int height);
Picture KeptBanksPicture();
Picture FrameSheetPicture();
Picture SpriteStripPicture();
Picture WideSpritePicture();
Picture TallSpritePicture();
Picture GradientBitmapPicture();
Picture DirectColourPicture();
Picture PhotoPicture();

// A BMP file: 24 bits, or 8 bits with the picture's colour map.
void WriteBmp(const Picture &picture, const std::string &path);

// An 8-bit RGB PNG (for the README's pictures); pixels row by row.
bool WritePng(const std::string &path, int width, int height, const std::vector<Rgb> &pixels);

// A PNG read as 8-bit RGBA, top row first (libpng, for velbrix-cli preview's output).
bool ReadPngRgba(const std::string &path, int *width, int *height, std::vector<uint8_t> *rgba);
