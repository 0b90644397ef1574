// The four readers of the image decoding kit. Each reads one picture from the stream into an
// empty ImageBuffer and raises an EGraphicsException subtype on every failure.
#pragma once
#include "../loading/image_buffer.h"
#include "instream.h"

void ReadBmp(InStream &in, ImageBuffer &image);
void ReadGif(InStream &in, ImageBuffer &image);
void ReadPng(InStream &in, ImageBuffer &image);
void ReadJpeg(InStream &in, ImageBuffer &image);
