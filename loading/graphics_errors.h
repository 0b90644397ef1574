// The exception family of the image decoding kit and the image buffer.
// Every reader failure is one of these; the loader catches EGraphicsException only.
#pragma once
#include <stdexcept>

class EGraphicsException : public std::logic_error {
public:
  explicit EGraphicsException(const char *message) : std::logic_error(message) {}
};

#define VX_GRAPHICS_ERROR(Name, Base, Text)                                                        \
  class Name : public Base {                                                                       \
  public:                                                                                          \
    Name() : Base(Text) {}                                                                         \
                                                                                                   \
  protected:                                                                                       \
    explicit Name(const char *message) : Base(message) {}                                          \
  };

// Image buffer checks.
VX_GRAPHICS_ERROR(EInvalidBitCount, EGraphicsException, "Invalid bit count")
VX_GRAPHICS_ERROR(ESubscriptOutOfRange, EGraphicsException, "Subscript out of range")
// A size whose blocks cannot be represented or allocated.
VX_GRAPHICS_ERROR(EImageTooLarge, EGraphicsException, "Image too large")

// Bitmap reader.
VX_GRAPHICS_ERROR(EBmpFileReadError, EGraphicsException, "Error reading BMP input file")
VX_GRAPHICS_ERROR(EBmpNotABmpFile, EGraphicsException, "Not a Windows Bitmap stream")
VX_GRAPHICS_ERROR(EBmpCorruptFile, EGraphicsException, "Corrupt Windows Bitmap stream")
VX_GRAPHICS_ERROR(EBmpNotSupported, EGraphicsException, "Unsupported Bitmap Format")

// GIF reader.
VX_GRAPHICS_ERROR(EGifError, EGraphicsException, "GIF error")
VX_GRAPHICS_ERROR(EGifFileReadError, EGifError, "Error reading from GIF file")
VX_GRAPHICS_ERROR(EGifNotAGifFile, EGifError, "Stream is not in GIF format")
VX_GRAPHICS_ERROR(EGifCorruptFile, EGifError, "Gif stream is corrupt")
VX_GRAPHICS_ERROR(EGifNoMoreImages, EGifError, "No more images in the GIF stream")

// JPEG reader: these carry a message naming the rule that failed.
class EJpegError : public EGraphicsException {
public:
  explicit EJpegError(const char *message) : EGraphicsException(message) {}
};
class EJpegBadData : public EJpegError {
public:
  explicit EJpegBadData(const char *message) : EJpegError(message) {}
};
class EJpegValueOutOfRange : public EJpegError {
public:
  explicit EJpegValueOutOfRange(const char *message) : EJpegError(message) {}
};
class EJpegFatal : public EGraphicsException {
public:
  explicit EJpegFatal(const char *message) : EGraphicsException(message) {}
};

// PNG reader.
class EPngError : public EGraphicsException {
public:
  explicit EPngError(const char *message) : EGraphicsException(message) {}
};

#undef VX_GRAPHICS_ERROR
