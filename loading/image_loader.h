// Recognising a file's kind by its first bytes and decoding it into an ImageBuffer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "display_header.h"
#include "image_buffer.h"

enum class ImageKind : int { Unknown = -1, Gif = 0, Bmp = 1, Png = 2, Jpeg = 3 };

// Applies the recognition table to the first n (at most 10) bytes of a file.
ImageKind ClassifyImageBytes(const uint8_t *bytes, size_t n);

// Opens the file (shared read, existing files only), reads at most 10 bytes and classifies them.
// An absent or empty path gives Unknown without touching the file system.
ImageKind DetectImageKind(const char *path);

// Runs the reader for kind on the file. On success writes the display header (40-byte header,
// then colour table entries 0..colorCount-1) and gives true; on any reader failure gives false,
// leaves the header untouched and the image as the reader left it.
bool DecodeImageFile(const char *path, int kind, ImageBuffer *image, DisplayHeader *header);

// As DecodeImageFile but rethrows the reader's exception (for tools that report it).
void DecodeImageFileOrThrow(const char *path, int kind, ImageBuffer &image);

// Fills the display header from a decoded image.
void WriteDisplayHeader(ImageBuffer &image, DisplayHeader &header);

const char *ImageKindName(ImageKind kind);
