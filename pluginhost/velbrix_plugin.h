/* velbrix plug-in interface: the one binary contract between velbrix and its *.vxm modules.
 * Plain C (also valid C++); only plain records, text pointers and function pointers cross it. */
#ifndef VELBRIX_PLUGIN_H
#define VELBRIX_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

/* The platform's standard convention for plain exported functions, in which the caller removes
 * the arguments: cdecl on 32-bit Windows. Every callback and QueryModule use it. */
#if defined(_WIN32)
#define VX_PLUGIN_CALL __cdecl
#else
#define VX_PLUGIN_CALL
#endif

#ifdef __cplusplus
#define VX_PLUGIN_EXTERN_C extern "C"
#else
#define VX_PLUGIN_EXTERN_C
#endif

/* Marks QueryModule as exported by a module. On Windows the host binds it by export ordinal 1,
 * which a module-definition file pins ("QueryModule @1"); elsewhere it is found by its name. */
#if defined(_WIN32)
#define VX_PLUGIN_EXPORT VX_PLUGIN_EXTERN_C __declspec(dllexport)
#else
#define VX_PLUGIN_EXPORT VX_PLUGIN_EXTERN_C __attribute__((visibility("default")))
#endif

/* The name under which non-Windows hosts look the query function up. */
#define VX_PLUGIN_QUERY_NAME "QueryModule"

#ifdef __cplusplus
extern "C" {
#endif

struct PluginInfo;

/* What the save dialog needs for one converter. Lives in the module's memory, unchanged, for as
 * long as the module is loaded; several entries may share one. */
typedef struct SaveFileSpec {
  /* Module-owned NUL-terminated text: the output file's extension without the dot ("bin"). */
  const char *defaultExtension;
  /* Module-owned list of file types: pairs of NUL-terminated texts (display text, then patterns
   * separated by ";"), ended by an empty text, so the list ends with two NULs in a row. */
  const char *filter;
  /* Initial file-type index handed to the dialog unchanged: 1 is the first pair, 0 also starts
   * on the first pair. The host never writes it back. */
  uint32_t filterIndex;
} SaveFileSpec;

/* What a module learns about the host. Built by the host at the start of a discovery and passed
 * to every init call of that discovery; it lives only until discovery ends, so a module copies
 * what it wants to keep. */
typedef struct HostInfo {
  /* Always 1. */
  uint32_t hostValue;
  /* The host's main window handle (an HWND on Windows). A module only hands it back to the
   * window layer as the owner of its own message boxes and dialogs. */
  void *ownerWindow;
} HostInfo;

/* One conversion job. Built afresh by the host for every convert call and valid only during it. */
typedef struct ConvertRequest {
  uint32_t width;        /* pixels */
  uint32_t height;       /* rows */
  uint32_t bitsPerPixel; /* 1, 2, 4, 8 or 24 */
  uint32_t colorCount;   /* colour-map entries: 2..256 at 8 bits or fewer, 0 at 24 bits */
  /* Bytes from one row's start to the next: ceil(width * bitsPerPixel / 8) rounded up to a
   * multiple of 4. Bytes past a row's pixels are padding. */
  uint32_t rowStride;
  /* Key (transparency) colour as typed or picked, never range-checked; -1 means none.
   * 24 bits: red, green and blue, each filled (or -1) on its own.
   * 8 bits or fewer: the colour-map index, the same in all three fields (or -1 in all three). */
  int32_t keyRed;
  int32_t keyGreen;
  int32_t keyBlue;
  /* Host-owned, no copy: the pixel block of the host's current image, valid during the call.
   * Rows bottom-up (the top row starts at pixels + (height - 1) * rowStride). 24 bits: blue,
   * green, red per pixel; 8 bits: one index a byte; 1, 2, 4 bits: packed from the most
   * significant bit down (the leftmost pixel of a byte lies in its highest bits). */
  const uint8_t *pixels;
  /* Host-owned, no copy: colorCount blue-green-red triples (entry i at colorMap + 3 * i) at 8
   * bits or fewer; null at 24 bits. Valid during the call. */
  const uint8_t *colorMap;
} ConvertRequest;

/* Per-entry init callback, called once per entry in chain order during discovery. The HostInfo
 * is host-owned and valid only during the call. Non-zero keeps the entry, 0 drops it. */
typedef int32_t(VX_PLUGIN_CALL *PluginInitFn)(const HostInfo *host);

/* Per-entry convert callback. Both arguments are host-owned and valid only during the call; the
 * output path is a NUL-terminated text in a 1040-byte host buffer. On Windows it is in the
 * process's ANSI code page, which is UTF-8 in velbrix and velbrix-cli on Windows 10 (1903) and
 * later (their manifests ask for it), so names in any language reach the module intact: open it
 * with the ANSI calls (fopen, CreateFileA), not by converting it yourself; elsewhere it is the
 * file system's own bytes, normally UTF-8. The result is a module-owned
 * NUL-terminated text that stays valid and unchanged while the module is loaded (the host keeps
 * the pointer and paints it again later), or null for nothing to show. Every outcome, good or
 * bad, is reported through this text.
 * Failures: a text whose first word is "error", in any case, after any leading blanks (spaces,
 * tabs, line ends), reports a failure, e.g. " error: tile 12 (x 96, y 0) has 17 colours ". The
 * word ends at anything but a letter, digit or '_' (so "errors" and "error_free" do not count).
 * The window shows every text alike; velbrix-cli counts such a file as failed and exits with
 * status 1. Every other text, and null, reports success (the sample module's three fixed failure
 * texts are known to velbrix-cli by name). */
typedef const char *(VX_PLUGIN_CALL *PluginConvertFn)(const ConvertRequest *request,
                                                      const char *outputPath);

/* One converter entry. Lives in the module's memory (static data in the sample module); it and
 * everything it points to stay valid and unchanged while the module is loaded. The host copies
 * the whole record into its registry; the copies' pointers still lead into the module. */
typedef struct PluginInfo {
  /* In the module: the next entry of this module's chain, or null at its end. In the host's
   * copies the host rewrites it (module handle on a module's last kept entry, all bits set
   * before it, null in the terminator); modules never see the copies. */
  const struct PluginInfo *next;
  /* Modules set 0; the host copies it and never reads it. */
  uint32_t reserved;
  /* Module-owned NUL-terminated text: the converter's item in the plug-in list. */
  const char *description;
  /* Module-owned save-dialog description, or null: then no dialog is shown and the converter
   * receives the input file's own path as its output path. */
  const SaveFileSpec *saveSpec;
  PluginInitFn init;       /* must not be null */
  PluginConvertFn convert; /* must not be null */
} PluginInfo;

/* The module's one export, at export ordinal 1: the first entry of its chain (or null for none).
 * Called once per module, right after loading, with no state change expected. */
typedef const PluginInfo *(VX_PLUGIN_CALL *PluginQueryModuleFn)(void);

#ifdef __cplusplus
}
#endif

/* The binary layout. On 32-bit targets every pointer, handle and integer is 4 bytes and no record
 * has padding; those offsets bind 32-bit modules. On 64-bit targets pointers widen and the
 * natural alignment moves the later fields. */
#ifdef __cplusplus
#define VX_PLUGIN_STATIC_ASSERT(cond, text) static_assert(cond, text)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L || defined(__GNUC__)
#define VX_PLUGIN_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#else
#define VX_PLUGIN_STATIC_ASSERT(cond, text)
#endif

#define VX_PLUGIN_LAYOUT(type, field, off32, off64)                                                \
  VX_PLUGIN_STATIC_ASSERT(offsetof(type, field) == (sizeof(void *) == 4 ? (off32) : (off64)),      \
                          #type "." #field " offset")
#define VX_PLUGIN_SIZE(type, size32, size64)                                                       \
  VX_PLUGIN_STATIC_ASSERT(sizeof(type) == (sizeof(void *) == 4 ? (size32) : (size64)),             \
                          #type " size")

VX_PLUGIN_STATIC_ASSERT(sizeof(void *) == 4 || sizeof(void *) == 8, "4- or 8-byte pointers");
VX_PLUGIN_LAYOUT(PluginInfo, next, 0, 0);
VX_PLUGIN_LAYOUT(PluginInfo, reserved, 4, 8);
VX_PLUGIN_LAYOUT(PluginInfo, description, 8, 16);
VX_PLUGIN_LAYOUT(PluginInfo, saveSpec, 12, 24);
VX_PLUGIN_LAYOUT(PluginInfo, init, 16, 32);
VX_PLUGIN_LAYOUT(PluginInfo, convert, 20, 40);
VX_PLUGIN_SIZE(PluginInfo, 24, 48);
VX_PLUGIN_LAYOUT(SaveFileSpec, defaultExtension, 0, 0);
VX_PLUGIN_LAYOUT(SaveFileSpec, filter, 4, 8);
VX_PLUGIN_LAYOUT(SaveFileSpec, filterIndex, 8, 16);
VX_PLUGIN_SIZE(SaveFileSpec, 12, 24);
VX_PLUGIN_LAYOUT(HostInfo, hostValue, 0, 0);
VX_PLUGIN_LAYOUT(HostInfo, ownerWindow, 4, 8);
VX_PLUGIN_SIZE(HostInfo, 8, 16);
VX_PLUGIN_LAYOUT(ConvertRequest, width, 0, 0);
VX_PLUGIN_LAYOUT(ConvertRequest, height, 4, 4);
VX_PLUGIN_LAYOUT(ConvertRequest, bitsPerPixel, 8, 8);
VX_PLUGIN_LAYOUT(ConvertRequest, colorCount, 12, 12);
VX_PLUGIN_LAYOUT(ConvertRequest, rowStride, 16, 16);
VX_PLUGIN_LAYOUT(ConvertRequest, keyRed, 20, 20);
VX_PLUGIN_LAYOUT(ConvertRequest, keyGreen, 24, 24);
VX_PLUGIN_LAYOUT(ConvertRequest, keyBlue, 28, 28);
VX_PLUGIN_LAYOUT(ConvertRequest, pixels, 32, 32);
VX_PLUGIN_LAYOUT(ConvertRequest, colorMap, 36, 40);
VX_PLUGIN_SIZE(ConvertRequest, 40, 48);

#undef VX_PLUGIN_LAYOUT
#undef VX_PLUGIN_SIZE

#endif /* VELBRIX_PLUGIN_H */
