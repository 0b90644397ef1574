// libjpeg-turbo as the JPEG oracle: an in-memory writer with every knob the reader must handle,
// and a reference decode (raw YCbCr, no smoothing, accurate integer IDCT) put through the
// reader's colour formula. Shared by the oracle test, the fixture generator and the benchmark.
#pragma once
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace oracle {

struct EncodeOptions {
  int quality = 75;
  int components = 3;   // 1 or 3
  int h[3] = {2, 1, 1}; // sampling factors
  int v[3] = {2, 1, 1};
  bool progressive = false; // jpeg_simple_progression
  const jpeg_scan_info *script = nullptr;
  int scriptScans = 0;
  unsigned restartInterval = 0; // MCUs
  int restartRows = 0;          // MCU rows
  bool optimize = false;
};

struct ErrorTrap {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

inline void TrapExit(j_common_ptr cinfo) {
  ErrorTrap *trap = reinterpret_cast<ErrorTrap *>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, trap->message);
  longjmp(trap->jump, 1);
}

// Keeps warnings quiet but counted, as the library's own handler does.
inline void SilentMessage(j_common_ptr cinfo, int level) {
  if (level < 0)
    cinfo->err->num_warnings++;
}

// Encodes top-down interleaved samples (grey, or RGB for 3 components). Empty on failure.
inline std::vector<uint8_t> Encode(const uint8_t *pixels, int width, int height,
                                   const EncodeOptions &o) {
  jpeg_compress_struct c;
  ErrorTrap trap;
  c.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = TrapExit;
  unsigned char *mem = nullptr;
  unsigned long memSize = 0;
  if (setjmp(trap.jump)) {
    jpeg_destroy_compress(&c);
    std::free(mem);
    std::fprintf(stderr, "libjpeg encode failed: %s\n", trap.message);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &mem, &memSize);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = o.components;
  c.in_color_space = o.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, o.quality, TRUE);
  for (int i = 0; i < o.components; i++) {
    c.comp_info[i].h_samp_factor = o.h[i];
    c.comp_info[i].v_samp_factor = o.v[i];
  }
  if (o.progressive)
    jpeg_simple_progression(&c);
  if (o.script) {
    c.scan_info = o.script;
    c.num_scans = o.scriptScans;
  }
  c.restart_interval = o.restartInterval;
  c.restart_in_rows = o.restartRows;
  c.optimize_coding = o.optimize ? TRUE : FALSE;
  c.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPROW> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; y++)
    rows[size_t(y)] = const_cast<JSAMPROW>(pixels + size_t(y) * size_t(width) * o.components);
  while (c.next_scanline < c.image_height)
    jpeg_write_scanlines(&c, rows.data() + c.next_scanline, c.image_height - c.next_scanline);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> out(mem, mem + memSize);
  std::free(mem);
  return out;
}

struct Decoded {
  int width = 0, height = 0, components = 0;
  std::vector<uint8_t> pixels; // top-down; grey, or blue-green-red per pixel
};

inline uint8_t Clamp(int v) {
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The reader's colour formula applied to one YCbCr sample triple, written blue, green, red.
inline void ToBgr(int y, int cb, int cr, uint8_t *out) {
  cb -= 128;
  cr -= 128;
  out[0] = Clamp(y + ((7258 * cb + 2048) >> 12));
  out[1] = Clamp(y - ((1409 * cb + 2925 * cr + 2048) >> 12));
  out[2] = Clamp(y + ((5742 * cr + 2048) >> 12));
}

// Reference decode; false (with the message) when libjpeg refuses the data.
inline bool ReferenceDecode(const std::vector<uint8_t> &file, Decoded &out,
                            std::string *error = nullptr, long *warnings = nullptr) {
  jpeg_decompress_struct d;
  ErrorTrap trap;
  std::vector<uint8_t> row; // before setjmp: a longjmp must not skip its destructor
  d.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = TrapExit;
  trap.mgr.emit_message = SilentMessage;
  if (setjmp(trap.jump)) {
    if (error)
      *error = trap.message;
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), (unsigned long)file.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = d.num_components == 3 ? JCS_YCbCr : JCS_GRAYSCALE;
  d.do_fancy_upsampling = FALSE;
  // No estimation of missing coefficients in an unfinished progression: the reader leaves
  // them zero.
  d.do_block_smoothing = FALSE;
  d.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&d);
  out.width = int(d.output_width);
  out.height = int(d.output_height);
  out.components = d.output_components;
  out.pixels.assign(size_t(out.width) * size_t(out.height) * size_t(out.components), 0);
  row.resize(size_t(out.width) * size_t(out.components));
  while (d.output_scanline < d.output_height) {
    uint8_t *dst = out.pixels.data() + size_t(d.output_scanline) * row.size();
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
    if (out.components == 1) {
      std::memcpy(dst, row.data(), row.size());
    } else {
      for (int x = 0; x < out.width; x++)
        ToBgr(row[3 * x], row[3 * x + 1], row[3 * x + 2], dst + 3 * x);
    }
  }
  jpeg_finish_decompress(&d);
  if (warnings)
    *warnings = trap.mgr.num_warnings;
  jpeg_destroy_decompress(&d);
  return true;
}

// Largest dequantized coefficient magnitude of the file (libjpeg's own entropy decoding), or -1
// when libjpeg refuses it. 8-bit samples give magnitudes below about 2^11 plus a quantization step;
// far larger values only come from damaged data.
inline long LargestDequantized(const std::vector<uint8_t> &file) {
  jpeg_decompress_struct d;
  ErrorTrap trap;
  d.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = TrapExit;
  trap.mgr.emit_message = SilentMessage;
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&d);
    return -1;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), (unsigned long)file.size());
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr *arrays = jpeg_read_coefficients(&d);
  long largest = 0;
  for (int c = 0; c < d.num_components; c++) {
    jpeg_component_info &ci = d.comp_info[c];
    for (JDIMENSION row = 0; row < ci.height_in_blocks; row++) {
      JBLOCKARRAY blocks =
          d.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&d), arrays[c], row, 1, FALSE);
      for (JDIMENSION col = 0; col < ci.width_in_blocks; col++)
        for (int k = 0; k < 64; k++)
          largest = std::max(
              largest, std::labs(long(blocks[0][col][k]) * long(ci.quant_table->quantval[k])));
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return largest;
}

// Test content: 0 smooth gradients, 1 noise, 2 sharp edges and lines. Top-down, interleaved.
inline std::vector<uint8_t> MakeContent(int kind, int width, int height, int components,
                                        uint32_t seed) {
  std::vector<uint8_t> px(size_t(width) * size_t(height) * size_t(components));
  uint32_t state = seed * 2654435761u + 12345u;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      for (int c = 0; c < components; c++) {
        int v;
        if (kind == 0) {
          v = (x * 255 / (width > 1 ? width - 1 : 1) * (c + 1) +
               y * 255 / (height > 1 ? height - 1 : 1) * (3 - c)) /
              4;
        } else if (kind == 1) {
          state = state * 1664525u + 1013904223u;
          v = int(state >> 24);
        } else {
          bool edge = ((x / 3 + y / 5 + c) & 1) != 0 || x == y || x + y == width;
          v = edge ? (c == 1 ? 0 : 255) : (c == 2 ? 255 : 10);
        }
        px[(size_t(y) * size_t(width) + size_t(x)) * size_t(components) + size_t(c)] =
            uint8_t(v & 255);
      }
    }
  }
  return px;
}

// FNV-1a over the picture rows, top-down, without padding.
inline uint64_t Fnv(const uint8_t *data, size_t n, uint64_t h = 1469598103934665603ull) {
  for (size_t i = 0; i < n; i++)
    h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

} // namespace oracle
