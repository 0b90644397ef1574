// Kind recognition table and the reader dispatch shared by the program and velbrix-cli.
#include "image_loader.h"

#include <cstdio>
#include <cstring>

#include "../imagekit/readers.h"

// Checks the signatures in a fixed order, each only when n holds enough bytes: two bytes "BM"
// already give Bmp, while a JFIF file needs all 10 bytes.
ImageKind ClassifyImageBytes(const uint8_t *b, size_t n) {
  if (n >= 3 && std::memcmp(b, "GIF", 3) == 0)
    return ImageKind::Gif;
  if (n >= 2 && b[0] == 'B' && b[1] == 'M')
    return ImageKind::Bmp;
  if (n >= 4 && b[0] == 0x89 && std::memcmp(b + 1, "PNG", 3) == 0)
    return ImageKind::Png;
  // Bytes 4-5 (the APP0 length) are not looked at.
  if (n >= 10 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && b[3] == 0xE0 &&
      std::memcmp(b + 6, "JFIF", 4) == 0)
    return ImageKind::Jpeg;
  return ImageKind::Unknown;
}

const char *ImageKindName(ImageKind kind) {
  switch (kind) {
  case ImageKind::Gif: return "gif";
  case ImageKind::Bmp: return "bmp";
  case ImageKind::Png: return "png";
  case ImageKind::Jpeg: return "jpeg";
  default: return "unknown";
  }
}

namespace {
// Closes the file when the decode scope ends, including when a reader throws.
struct FileCloser {
  FILE *f;
  ~FileCloser() {
    if (f)
      std::fclose(f);
  }
};
} // namespace

void DecodeImageFileOrThrow(const char *path, int kind, ImageBuffer &image) {
  FileCloser file{std::fopen(path, "rb")};
  if (!file.f)
    throw EGraphicsException("cannot open file");
  FileInStream in(file.f);
  // The kind numbers 0 to 3 match the ImageKind values Gif, Bmp, Png and Jpeg.
  switch (kind) {
  case 0: ReadGif(in, image); break;
  case 1: ReadBmp(in, image); break;
  case 2: ReadPng(in, image); break;
  case 3: ReadJpeg(in, image); break;
  default: throw EGraphicsException("unknown image kind");
  }
}

void WriteDisplayHeader(ImageBuffer &image, DisplayHeader &header) {
  DisplayHeaderInfo &h = header.bmiHeader;
  // Zeroes every field first, so anything not set below stays zero.
  h = DisplayHeaderInfo{};
  h.biSize = 40;
  h.biWidth = int32_t(image.width);
  h.biHeight = int32_t(image.height);
  h.biPlanes = 1;
  h.biBitCount = uint16_t(image.bitsPerPixel);
  // Copies at most 256 entries, and none when there is no colour map; each entry's three bytes go
  // over in order, with the fourth byte zero.
  for (uint32_t i = 0; i < image.colorCount && i < 256 && image.colorMap; ++i) {
    const uint8_t *e = image.ColorMapEntry(i);
    header.bmiColors[i] = DisplayColor{e[0], e[1], e[2], 0};
  }
}

bool DecodeImageFile(const char *path, int kind, ImageBuffer *image, DisplayHeader *header) {
  // Bad arguments are refused before any file is opened.
  if (!path || !image || kind < 0 || kind > 3)
    return false;
  try {
    DecodeImageFileOrThrow(path, kind, *image);
  } catch (const EGraphicsException &) {
    return false;
  }
  // The header is written only after a successful decode.
  if (header)
    WriteDisplayHeader(*image, *header);
  return true;
}
