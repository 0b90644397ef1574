// Helpers shared by the velbrix-cli commands: loading with a reason, error names, JSON strings.
#include <cerrno>
#include <cstring>

#include "cli.h"

const char *GraphicsErrorName(const EGraphicsException &e) {
  // Most derived types first: a subtype must be tested before its base.
  const EGraphicsException *p = &e;
#define VX_NAME_OF(T)                                                                              \
  if (dynamic_cast<const T *>(p))                                                                  \
    return #T;
  VX_NAME_OF(EInvalidBitCount)
  VX_NAME_OF(ESubscriptOutOfRange)
  VX_NAME_OF(EImageTooLarge)
  VX_NAME_OF(EBmpFileReadError)
  VX_NAME_OF(EBmpNotABmpFile)
  VX_NAME_OF(EBmpCorruptFile)
  VX_NAME_OF(EBmpNotSupported)
  VX_NAME_OF(EGifFileReadError)
  VX_NAME_OF(EGifNotAGifFile)
  VX_NAME_OF(EGifCorruptFile)
  VX_NAME_OF(EGifNoMoreImages)
  VX_NAME_OF(EGifError)
  VX_NAME_OF(EJpegBadData)
  VX_NAME_OF(EJpegValueOutOfRange)
  VX_NAME_OF(EJpegError)
  VX_NAME_OF(EJpegFatal)
  VX_NAME_OF(EPngError)
#undef VX_NAME_OF
  return "EGraphicsException";
}

CliLoad LoadImageForCli(const char *path, ImageBuffer &image) {
  CliLoad r;
  // Detection cannot tell a missing file from an unknown one, so look first.
  FILE *f = std::fopen(path, "rb");
  if (!f) {
    r.error = "cannot open";
    r.message = std::string("cannot open: ") + std::strerror(errno);
    return r;
  }
  std::fclose(f);
  r.kind = DetectImageKind(path);
  if (r.kind == ImageKind::Unknown) {
    r.error = "not a recognised image";
    r.message = "not a recognised image (BMP, GIF, PNG or JPEG/JFIF)";
    return r;
  }
  try {
    DecodeImageFileOrThrow(path, int(r.kind), image);
    r.ok = true;
  } catch (const EGraphicsException &e) {
    r.error = GraphicsErrorName(e);
    r.message = e.what();
  } catch (const std::exception &e) { // e.g. std::bad_alloc from a reader's own buffers
    r.error = "error";
    r.message = e.what();
  }
  return r;
}

std::string JsonString(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (c < 0x20) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", c);
        out += esc;
      } else {
        out += char(c);
      }
    }
  }
  return out + "\"";
}
